/*
 * Finds the architecture a PE file is built for and words its mismatch with a running program. The
 * reader goes from the DOS header to the PE signature and on to the machine word, and gives up
 * with kUnknown at the first step that fails. The shorter describe overload supplies the running
 * program's name and architecture to the longer one.
 */
#include "module_loader/module_architecture.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/file_api.h"

namespace opx {
namespace {

constexpr std::uint16_t kMachineX86 = 0x014C;
constexpr std::uint16_t kMachineX64 = 0x8664;
// The DOS header's last word holds the offset of the "PE\0\0" signature, which
// the file header's first word, the machine, follows.
constexpr std::streamoff kPeOffsetField = 0x3C;

std::uint32_t LittleEndian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  // Starts from the last byte, the most significant: 4C 01 gives 0x01, then 0x014C.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

const char* Bits(ModuleArchitecture architecture) {
  return architecture == ModuleArchitecture::kX86 ? "32-bit" : "64-bit";
}

}  // namespace

ModuleArchitecture ReadModuleArchitecture(const std::string& path) {
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::array<unsigned char, 4> word{};
  // Each call overwrites the first count bytes of word, so a result must be used before the next
  // read. A short read counts as failure.
  const auto read = [&](std::streamoff offset, int count) {
    file.seekg(offset);
    return static_cast<bool>(file.read(reinterpret_cast<char*>(word.data()), count));
  };
  if (!read(0, 2) || word[0] != 'M' || word[1] != 'Z' || !read(kPeOffsetField, 4))
    return ModuleArchitecture::kUnknown;
  const std::streamoff signature = LittleEndian(word.data(), 4);
  if (!read(signature, 4) || word != std::array<unsigned char, 4>{'P', 'E', 0, 0} || !read(signature + 4, 2))
    return ModuleArchitecture::kUnknown;
  switch (LittleEndian(word.data(), 2)) {
    case kMachineX86:
      return ModuleArchitecture::kX86;
    case kMachineX64:
      return ModuleArchitecture::kX64;
    default:
      return ModuleArchitecture::kUnknown;
  }
}

std::string DescribeArchitectureMismatch(const std::string& path, ModuleArchitecture running,
                                         const std::string& program) {
  const ModuleArchitecture module = ReadModuleArchitecture(path);
  // Bits calls everything but kX86 "64-bit", so kUnknown has to be turned away here.
  if (module == ModuleArchitecture::kUnknown || running == ModuleArchitecture::kUnknown || module == running)
    return {};
  return std::string("a ") + Bits(module) + " module; this " + program + " is " + Bits(running);
}

std::string DescribeArchitectureMismatch(const std::string& path) {
  char program[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  // A path too long for the buffer returns the size passed in, so the length is capped at
  // MAX_PATH.
  std::string name(program, length < MAX_PATH ? length : MAX_PATH);
  // Without a separator, npos + 1 wraps to 0 and nothing is erased.
  name.erase(0, name.find_last_of("\\/") + 1);
  constexpr ModuleArchitecture kRunning =
      sizeof(void*) == 8 ? ModuleArchitecture::kX64 : ModuleArchitecture::kX86;
  return DescribeArchitectureMismatch(path, kRunning, name);
}

}  // namespace opx
