/*
 * Builds the caller's summary of a stream from the header's description, the facts of its encoding
 * and the number of data bytes present. The declared and present sample counts go through the same
 * conversion, so they differ only when the byte counts do.
 */
#include "lib/header_facts.h"

#include "stream/stream_encodings.h"
#include "stream/stream_info.h"

namespace opx::library {

std::uint64_t SamplesIn(const StreamHeader& header, std::uint64_t present_bytes) {
  // The unknown marker is not a byte count, so it passes through unconverted and the caller still
  // sees it as unknown.
  if (present_bytes == OPX_UNKNOWN) return OPX_UNKNOWN;
  return opx::SamplesIn(FactsOf(header).kind, present_bytes);
}

opx_info InfoOf(const StreamHeader& header, std::uint64_t present_bytes) {
  const StreamInfo module_info = DescribeStream(header);
  const StreamEncodingFacts& facts = FactsOf(header);
  opx_info info{};
  info.sample_rate = module_info.sample_rate;
  info.channels = module_info.channels;
  info.bits_per_sample = module_info.bits_per_sample;
  info.encoding = facts.kind == StreamEncodingKind::kCompressed ? OPX_ENCODING_ADPCM4
                  : facts.kind == StreamEncodingKind::kRaw16    ? OPX_ENCODING_PCM_S16
                                                                : OPX_ENCODING_PCM_U8;
  info.stored_bits = facts.stored_bits;
  info.length_ms = module_info.length_ms;
  info.declared_samples = opx::SamplesIn(facts.kind, header.data_size);
  info.declared_bytes = header.data_size;
  info.present_bytes = present_bytes;
  info.present_samples = SamplesIn(header, present_bytes);
  return info;
}

}  // namespace opx::library
