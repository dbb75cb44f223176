/*
 * Makes each call on the product stream and then on the model, and returns the first difference as
 * text. Files are changed on disk first and in the model only when that worked, which keeps the
 * two copies alike. The stream calls compare their direct results before CompareState looks at the
 * kept record and the decoder, so a message names the earliest visible difference.
 */
#include "tests/reference/lockstep.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "stream/millisecond_position.h"

namespace opx::reference {
namespace {

// The order must be the one in which StreamModel::Open fills its words, since the two arrays are
// compared element by element.
InfoWords WordsOf(const StreamInfo& info) {
  return {info.sample_rate, info.channels,    info.bits_per_sample, info.length_ms,
          info.seekable,    info.render_unit, info.reserved_1,      info.reserved_2};
}

std::string Describe(const InfoWords& words) {
  std::ostringstream text;
  for (const auto word : words) text << word << ' ';
  return text.str();
}

// What a host's memory holds before a call: any byte written shows.
constexpr std::uint8_t kUntouched = 0xA5;

}  // namespace

bool LockstepFiles::Write(const std::string& name, const FileBytes& contents) {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffered bytes, so a write that fails only then is still caught by the
  // test below, before the model gets the file.
  out.close();
  if (!out) return false;
  model_.Write(PathOf(name), contents);
  return true;
}

bool LockstepFiles::Remove(const std::string& name) {
  std::error_code error;
  // remove also returns false, without an error, when no such file exists; the model is left alone
  // then too.
  if (!std::filesystem::remove(PathOf(name), error)) return false;
  model_.Remove(PathOf(name));
  return true;
}

bool LockstepFiles::Cut(const std::string& name, std::size_t size) {
  std::error_code error;
  std::filesystem::resize_file(PathOf(name), size, error);
  if (error) return false;
  model_.Truncate(PathOf(name), size);
  return true;
}

LockstepStream::LockstepStream(const LockstepFiles& files, std::uint32_t record_distance)
    : files_(files), product_(std::make_unique<PcmStream>(record_distance)), model_(files.model()) {}

std::string LockstepStream::Open(const std::string& name, OpenWith with) {
  // The full path is the key in the model as well, so both opens can take the same string. The
  // suffix names a file that neither side has, provided no test writes one so called.
  const std::string path = files_.PathOf(with == OpenWith::kMissingFile ? name + ".missing" : name);
  const char* path_given = with == OpenWith::kNoName ? nullptr : path.c_str();
  StreamInfo product_info;
  std::fill_n(reinterpret_cast<std::uint8_t*>(&product_info), sizeof product_info, kUntouched);
  InfoWords model_info;
  std::fill_n(reinterpret_cast<std::uint8_t*>(model_info.data()), sizeof model_info, kUntouched);
  const bool no_record = with == OpenWith::kNoRecord;

  const bool product_opened = product_->Open(path_given, no_record ? nullptr : &product_info);
  const bool model_opened = model_.Open(path_given, no_record ? nullptr : &model_info);
  if (product_opened != model_opened) {
    return std::string("open: product ") + (product_opened ? "opened" : "refused") + ", model " +
           (model_opened ? "opened" : "refused");
  }
  // Runs after a refused open too: both records must then still hold the fill pattern, so a
  // product that writes its record before refusing is reported.
  if (WordsOf(product_info) != model_info) {
    return "open: host record " + Describe(WordsOf(product_info)) + "against " + Describe(model_info);
  }
  return CompareState();
}

std::string LockstepStream::Close() {
  product_->Close();
  model_.Close();
  return CompareState();
}

std::string LockstepStream::Render(std::uint32_t size, bool null_buffer) {
  // Without a buffer both vectors are empty, and the byte comparison below passes trivially; only
  // the returned counts and the state can differ.
  std::vector<std::uint8_t> product_out(null_buffer ? 0 : size, kUntouched);
  std::vector<std::uint8_t> model_out(null_buffer ? 0 : size, kUntouched);
  const std::uint32_t product_got = product_->Render(null_buffer ? nullptr : product_out.data(), size);
  const std::uint32_t model_got = model_.Render(null_buffer ? nullptr : model_out.data(), size);
  std::ostringstream text;
  if (product_got != model_got) {
    text << "render " << size << ": product " << product_got << ", model " << model_got;
    return text.str();
  }
  // Set once the counts agree, so a difference in count leaves the value of the earlier render.
  last_render_ = model_got;
  // Compares all `size` bytes, not just the returned count, so a write past the delivered data
  // shows as well.
  if (product_out != model_out) {
    const auto differs = std::mismatch(product_out.begin(), product_out.end(), model_out.begin());
    text << "render " << size << ": byte " << (differs.first - product_out.begin()) << " is "
         << int{*differs.first} << ", model " << int{*differs.second};
    return text.str();
  }
  return CompareState();
}

std::string LockstepStream::SetPosition(std::uint32_t position_ms) {
  const std::uint32_t product_ms = SeekToMillisecond(*product_, position_ms);
  const std::uint32_t model_ms = model_.SetPosition(position_ms);
  if (product_ms != model_ms) {
    std::ostringstream text;
    text << "seek " << position_ms << ": product " << product_ms << ", model " << model_ms;
    return text.str();
  }
  return CompareState();
}

std::string LockstepStream::CompareState() const {
  // Once the model is closed, the record and decoder it still holds are not compared.
  if (!model_.is_open()) return {};
  if (WordsOf(product_->info()) != model_.info()) {
    return "kept record " + Describe(WordsOf(product_->info())) + "against " + Describe(model_.info());
  }
  // The model runs its decoder only for compressed streams, so for raw ones there is no state to
  // hold against the product's.
  if (!model_.compressed()) return {};
  const DecoderState& product = product_->decoder();
  const DecoderModel& model = model_.decoder();
  if (product.step == model.step && product.accumulator == model.accumulator) return {};
  std::ostringstream text;
  text << "decoder: product step " << product.step << " accumulator " << product.accumulator
       << ", model step " << model.step << " accumulator " << model.accumulator;
  return text.str();
}

}  // namespace opx::reference
