// The tool's header reader and its info command on any file. The facts it
// reads must be the file's own bytes and size; a file the module refuses gets
// the right reason; a file it opens is described, in JSON and in text, with
// exactly the words the reference model's open gives. The input is the file.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/scratch_folder.h"
#include "report/stream_file_facts.h"
#include "tests/reference/file_system_model.h"
#include "tests/reference/stream_model.h"
#include "tools/commands/commands.h"

namespace {

// The message goes to standard error because descriptor 1 is redirected into the capture file; the
// abort is what makes libFuzzer count the input as a failure.
[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "tool contract broken: %s\n", what.c_str());
  std::abort();
}

// Standard output goes to a file of its own, so that each run's lines can be
// read back; libFuzzer itself writes to standard error.
std::string CaptureOfStandardOutput(bool start) {
  static const std::string capture = (opx::fuzz::ScratchFolder() / "stdout").string();
  // The redirection happens once per process, on the first call. After dup2, descriptor 1 refers
  // to the file by itself, so closing the first descriptor loses nothing.
  static const bool redirected = [] {
    const int file = open(capture.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    return file >= 0 && dup2(file, STDOUT_FILENO) >= 0 && close(file) == 0;
  }();
  if (!redirected) Broken("cannot capture standard output");
  // Needed in both directions: before a run it empties stdio's buffer, so older text cannot land
  // in the file after the truncation, and after a run it pushes the command's last lines out to be
  // read.
  std::fflush(stdout);
  if (start) {
    // Truncating does not move the write offset. Without the seek the next run would write at the
    // old offset and leave a gap of zero bytes before its text.
    if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0)
      Broken("cannot reset capture");
    return {};
  }
  // Opened by name, so this read has an offset of its own and does not disturb that of descriptor
  // 1.
  std::ifstream in(capture, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `opxdec info [--json] PATH` and returns what it printed.
std::string RunInfo(const std::string& path, bool json) {
  CLI::App app{"", "opxdec"};
  // An absolute path begins with a slash, which must not be taken for an option.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.fallthrough();
  // A new context for each run, so that no exit status carries over from the one before.
  opx::tool::ToolContext context;
  app.add_option("--module", context.module_path, "");
  opx::tool::RegisterInfoCommand(app, context);
  // Both arrays borrow the path's characters, so the string has to outlive the parse. The counts
  // passed to parse below must match the array lengths.
  const char* json_argv[] = {"opxdec", "info", "--json", path.c_str()};
  const char* text_argv[] = {"opxdec", "info", path.c_str()};
  CaptureOfStandardOutput(true);
  try {
    if (json) {
      app.parse(4, json_argv);
    } else {
      app.parse(3, text_argv);
    }
  } catch (const CLI::ParseError&) {
    Broken("the command line was refused");
  }
  // Holds because the caller gets here only after the reference model has opened the same bytes.
  if (context.exit_status != 0) Broken("info failed on a file the module opens");
  return CaptureOfStandardOutput(false);
}

// Looks for a part and not the whole output, so text around the checked parts may change freely.
void Expect(const std::string& output, const std::string& part) {
  if (output.find(part) == std::string::npos) Broken("no '" + part + "' in: " + output);
}

// Reads a little-endian value in which bytes past the end of the data count as zero. With 5 bytes
// of data, 4 bytes at offset 4 give just data[4]. The header checks thus expect a short file's
// absent fields to read as zero.
std::uint32_t Le(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    value |= (at + i < size ? std::uint32_t{data[at + i]} : 0u) << (8 * i);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = (opx::fuzz::ScratchFolder() / "input.opx").string();
  {
    // The inner scope closes the stream, so the buffered bytes are in the file before the header
    // reader opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Broken("cannot write the input file");
  }

  std::string error;
  const auto facts = opx::tool::ReadStreamFileFacts(path, error);
  // Facts are required for every input, even an empty one or one that ends inside the header.
  if (!facts) Broken("a readable file gave no facts: " + error);
  if (facts->file_size != size) Broken("file size");
  // The data start at byte 28. The size is compared first because the subtraction is unsigned: 20
  // bytes give 0, 30 bytes give 2.
  if (facts->data_bytes_in_file() != (size > 28 ? size - 28 : 0)) Broken("data bytes in the file");
  const std::uint32_t flags = Le(data, size, 9, 1);
  if (facts->header.magic != Le(data, size, 0, 4) || facts->header.data_size != Le(data, size, 4, 4) ||
      facts->header.flags != flags || facts->header.sample_rate != Le(data, size, 10, 2)) {
    Broken("header fields");
  }

  // The model reads the same bytes from a file system of its own, under the same path, so its
  // verdict does not depend on the file on disk.
  opx::reference::FileSystemModel files;
  files.Write(path, opx::reference::FileBytes(data, data + size));
  opx::reference::StreamModel model(files);
  opx::reference::InfoWords info{};
  const bool opens = model.Open(path.c_str(), &info);

  // With true as the second argument the answer is this one sentence for every input, whatever the
  // header holds.
  if (opx::tool::OpenFailureReason(path, true) != "the module could not open it") Broken("foreign reason");
  if (!opens) {
    const std::string reason = opx::tool::OpenFailureReason(path, false);
    const bool magic = size >= 4 && data[0] == 'M' && data[1] == 'C' && data[2] == 'P' && data[3] == 'O';
    if (!magic && reason != "not an Ombrin PCM stream") Broken("reason for a bad magic: " + reason);
    // With the right magic, the rate is the one ground for refusal accepted here. A file of just
    // the four magic bytes must be reported with 0 Hz, since Le reads its absent rate as zero.
    if (magic) Expect(reason, "sample rate of " + std::to_string(Le(data, size, 10, 2)) + " Hz");
    return 0;
  }

  // The order is that of the model's info words: names[i] labels info[i]. The text checks below
  // rely on the same positions, 0, 2, 3 and 5.
  const char* names[] = {"sample_rate", "channels",    "bits_per_sample", "length_ms",
                         "seekable",    "render_unit", "reserved_1",      "reserved_2"};
  // Bit 1 is tested first and wins over bit 0, so flags of 3 mean compressed.
  const std::string encoding = (flags & 2) != 0   ? "4-bit compressed"
                               : (flags & 1) != 0 ? "raw 16-bit"
                                                  : "raw 8-bit";
  // The declared size comes from the header and may disagree with what the file holds, so both
  // numbers are expected in the output.
  const std::string declared = std::to_string(Le(data, size, 4, 4));
  const std::string present = std::to_string(size > 28 ? size - 28 : 0);

  const std::string json = RunInfo(path, true);
  Expect(json, "\"file\":\"" + path + "\"");
  // The closing comma makes the whole number match: an expected 800 is not satisfied by 8000.
  for (std::size_t i = 0; i < 8; ++i)
    Expect(json, "\"" + std::string(names[i]) + "\":" + std::to_string(info[i]) + ",");
  Expect(json, "\"encoding\":\"" + encoding + "\"");
  Expect(json, "\"declared_data_bytes\":" + declared + ",\"file_data_bytes\":" + present + ",\"samples\":");

  const std::string text = RunInfo(path, false);
  Expect(text, std::to_string(info[0]) + " Hz, 1 channel, " + std::to_string(info[2]) + " bits, length ");
  Expect(text, "module's length " + std::to_string(info[3]) + " ms");
  Expect(text, "render unit " + std::to_string(info[5]) + " byte");
  Expect(text, "header: " + encoding + ", " + declared + " data bytes declared, " + present + " in the file");
  return 0;
}
