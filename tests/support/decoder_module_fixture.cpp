/*
 * Loads the built module for each test, makes one module object with its create_instance, and
 * opens decoders from that object. TearDown releases the object before unloading, since its code
 * lives in the module. A PcmStream rendered directly gives the bytes to compare with.
 */
#include "tests/support/decoder_module_fixture.h"

#include "stream/memory_source.h"
#include "stream/pcm_stream.h"

namespace opx::test {

Bytes RenderedDirectly(const Bytes& file) {
  MemorySource source(file);
  PcmStream stream;
  StreamInfo info{};
  EXPECT_TRUE(stream.Open(source, &info));
  // One Render call has to take the whole output, so there are four bytes of room per file byte,
  // 512 for a 128-byte file; the extra 4 keep the buffer non-empty for an empty file.
  Bytes all(4 * file.size() + 4);
  const std::uint32_t got = stream.Render(all.data(), static_cast<std::uint32_t>(all.size()));
  all.resize(got);
  return all;
}

void LoadedModule2Test::SetUp() {
  ASSERT_TRUE(loader_.Load(BuiltModule2Path())) << loader_.error();
  ASSERT_NE(loader_.create_instance(), nullptr);
  ASSERT_EQ(loader_.create_instance()(&hostapi::kDecoderModuleId, &module_, nullptr), hostapi::kOk);
  ASSERT_NE(module_, nullptr);
}

void LoadedModule2Test::TearDown() {
  if (module_ != nullptr) {
    EXPECT_EQ(ModuleCalls::Release(module_), 0u) << "the module object outlived the test";
  }
  module_ = nullptr;
  loader_.Unload();
}

void* LoadedModule2Test::OpenDecoder(TestHostFile& file, const hostapi::MediaInfo* request) {
  void* decoder = nullptr;
  const std::uint32_t tracks = ModuleCalls::Open(module_, request, file.file(), nullptr, &decoder);
  EXPECT_EQ(tracks, 1u);
  EXPECT_EQ(tracks != 0, decoder != nullptr);
  if (decoder == nullptr) return nullptr;
  const hostapi::MediaInfo* info = nullptr;
  EXPECT_EQ(DecoderCalls::Select(decoder, 1, &info, nullptr, 0xFFFFFFFFu), 1u);
  EXPECT_NE(info, nullptr);
  return decoder;
}

}  // namespace opx::test
