// The opxdec2 module file on Windows itself: its export found with the
// system's own calls, its version resource, and (32-bit x86) every method a
// host calls, called on a stack that is aligned to 4 bytes only.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "decoder_module/module2_identity.h"
#include "host_interfaces/module_identity.h"
#include "platform/win32.h"
#include "tests/support/decoder_module_fixture.h"
#include "tests/support/plugin_host.h"
#include "tests/support/version_resource.h"
#if defined(__i386__)
#include "tests/support/plugin_misaligned_call.h"
#endif

namespace opx {
namespace {

using test::Bytes;
using test::DecoderCalls;
using test::ModuleCalls;
using test::TestHostFile;

TEST(WindowsModule2, TheHostFindsTheUndecoratedExportAndTheModuleUnloads) {
  HMODULE module = LoadLibraryA(test::BuiltModule2Path());
  ASSERT_NE(module, nullptr) << "LoadLibraryA failed with error " << GetLastError();
  // A 32-bit stdcall function with three 4-byte arguments is normally decorated with @12.
  // GetProcAddress matches names exactly, so a host asking for the plain name would get null if
  // only a decorated one were exported.
  EXPECT_EQ(GetProcAddress(module, "kpi_CreateInstance@12"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "_kpi_CreateInstance@12"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "kmp_GetTestModule"), nullptr);
  const auto create = reinterpret_cast<hostapi::CreateInstanceFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "kpi_CreateInstance")));
  ASSERT_NE(create, nullptr);
  void* object = nullptr;
  ASSERT_EQ(create(&hostapi::kDecoderModuleId, &object, nullptr), hostapi::kOk);
  ASSERT_NE(ModuleCalls::GetModuleInfo(object), nullptr);
  // The object is released before the module is freed because its methods are code inside that
  // module.
  EXPECT_EQ(ModuleCalls::Release(object), 0u);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(WindowsModule2, VersionResourceDescribesTheModule) {
  const std::vector<char> resource = test::ReadVersionResource(test::BuiltModule2Path());
  ASSERT_FALSE(resource.empty()) << "no version resource";
  const VS_FIXEDFILEINFO* fixed = test::FixedVersionInfo(resource);
  ASSERT_NE(fixed, nullptr);
  // The high 16 bits hold the major version and the low 16 the minor, so 2.5 would read
  // 0x00020005.
  EXPECT_EQ(fixed->dwFileVersionMS, (OPX_MODULE_VERSION_MAJOR << 16) | OPX_MODULE_VERSION_MINOR);
  EXPECT_EQ(fixed->dwFileType, DWORD{VFT_DLL});
  EXPECT_EQ(test::VersionText(resource, "FileDescription"), OPX_MODULE2_DESCRIPTION);
  EXPECT_EQ(test::VersionText(resource, "OriginalFilename"), "opxdec2.kpi");
  EXPECT_EQ(test::VersionText(resource, "FileVersion"), OPX_MODULE_VERSION_TEXT);
  EXPECT_NE(test::VersionText(resource, "LegalCopyright").find("MIT License"), std::string::npos);
}

// On x64 the one calling convention guarantees the callee 16 bytes, so a
// host cannot call in misaligned: these tests are for 32-bit x86 only.
#if defined(__i386__)
std::uint32_t Word(const void* pointer) {
  // A pointer is 32 bits wide here, so the cast loses nothing and each pointer fills one stack
  // word.
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

class MisalignedHost2 : public test::LoadedModule2Test {};

// The methods that call further into code that assumes 16 bytes must realign
// (and $-16, %esp) before they do; the build is what must not lose it.
TEST_F(MisalignedHost2, MethodsThatCallFurtherRealignTheStackFirst) {
  TestHostFile host_file(test::MakeStream(0x02, 0, test::SeededBytes(100, 3)));
  const hostapi::MediaInfo request = test::PlaybackRequest();
  void* decoder = OpenDecoder(host_file, &request);
  ASSERT_NE(decoder, nullptr);
  // The numbers are positions in an object's method table.
  // EveryMethodWorksOnAStackAlignedToFourBytes calls through the same ones, so a change in method
  // order must reach both tests.
  const std::pair<const char*, const void*> methods[] = {
      {"kpi_CreateInstance", reinterpret_cast<const void*>(loader_.create_instance())},
      {"module Release", test::SlotAddress(module_, 2)},
      {"Open", test::SlotAddress(module_, 4)},
      {"decoder Release", test::SlotAddress(decoder, 2)},
      {"Select", test::SlotAddress(decoder, 3)},
      {"Render", test::SlotAddress(decoder, 4)},
      {"Seek", test::SlotAddress(decoder, 5)}};
  // 83 E4 is an AND on ESP with a sign-extended byte and F0 is -16, so the low four bits are
  // cleared: an ESP ending in C drops to one ending in 0.
  const std::uint8_t realign[] = {0x83, 0xE4, 0xF0};
  for (const auto& [name, entry] : methods) {
    const auto* code = static_cast<const std::uint8_t*>(entry);
    // std::search returns its end argument when it finds nothing, so code + 16 means the
    // instruction is absent. All three bytes must fit in the window, which makes offset 13 the
    // last place it may start.
    EXPECT_NE(std::search(code, code + 16, std::begin(realign), std::end(realign)), code + 16)
        << name << " does not realign the stack in its first 16 bytes";
  }
  DecoderCalls::Release(decoder);
}

TEST_F(MisalignedHost2, EveryMethodWorksOnAStackAlignedToFourBytes) {
  for (const test::PlayCase& c : test::PlayCases()) {
    const Bytes file = test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes, 21));
    // Flags with both low bits clear give one byte per frame, others two; the render calls below
    // count frames while the buffers count bytes.
    const std::uint32_t frame_bytes = (c.flags & 0x03) == 0 ? 1 : 2;
    Bytes expected = test::RenderedDirectly(file);
    // Drops a tail shorter than a frame: 101 bytes at two per frame become 50 * 2 = 100, since a
    // result counted in frames cannot report half of one.
    expected.resize(expected.size() / frame_bytes * frame_bytes);
    for (const std::uint32_t offset : {4u, 8u, 12u}) {
      SCOPED_TRACE(std::string(c.name) + ", stack offset " + std::to_string(offset));
      // Arguments and result travel as 32-bit words, so one helper serves methods of different
      // signatures, with the object itself as the first word.
      const auto call = [offset](const void* function, std::vector<std::uint32_t> arguments) {
        return test::CallWithStackOffset(function, arguments.data(),
                                         static_cast<std::uint32_t>(arguments.size()), offset);
      };
      const auto slot = [](void* object, std::size_t number) { return test::SlotAddress(object, number); };

      void* module = nullptr;
      ASSERT_EQ(call(reinterpret_cast<const void*>(loader_.create_instance()),
                     {Word(&hostapi::kDecoderModuleId), Word(&module), 0}),
                0u);
      ASSERT_NE(module, nullptr);
      const hostapi::DecoderModuleInfo* info = nullptr;
      call(slot(module, 3), {Word(module), Word(&info)});
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->module_version, 200u);
      EXPECT_EQ(call(slot(module, 5), {Word(module), 0}), 0u);

      TestHostFile host_file(file);
      const hostapi::MediaInfo request = test::PlaybackRequest();
      void* decoder = nullptr;
      ASSERT_EQ(
          call(slot(module, 4), {Word(module), Word(&request), Word(host_file.file()), 0, Word(&decoder)}),
          1u);
      ASSERT_NE(decoder, nullptr);
      const hostapi::MediaInfo* media = nullptr;
      EXPECT_EQ(call(slot(decoder, 3), {Word(decoder), 1, Word(&media), 0, 0xFFFFFFFFu}), 1u);
      ASSERT_NE(media, nullptr);
      const std::uint64_t frames = expected.size() / frame_bytes;
      // A third of the way in plus one, so 300 frames give 101: playback starts past the beginning
      // and still has frames left to compare.
      const std::uint64_t target = frames / 3 + 1;
      EXPECT_EQ(call(slot(decoder, 5), {Word(decoder), static_cast<std::uint32_t>(target), 0, 1}), target);
      Bytes played;
      Bytes block(std::size_t{4097} * frame_bytes);
      // got starts at 1 only to enter the loop, which runs until a call returns 0 frames. Each
      // pass keeps just the filled part of the block, got * frame_bytes bytes.
      for (std::uint32_t got = 1; got != 0;) {
        got = call(slot(decoder, 4), {Word(decoder), Word(block.data()), 4097});
        played.insert(played.end(), block.begin(),
                      block.begin() + static_cast<std::ptrdiff_t>(std::size_t{got} * frame_bytes));
      }
      // Given both end iterators, std::equal also compares lengths, so playback that stops early
      // or runs on fails. With target 101 and two-byte frames the comparison starts at byte 202.
      EXPECT_TRUE(std::equal(played.begin(), played.end(),
                             expected.begin() + static_cast<std::ptrdiff_t>(target * frame_bytes),
                             expected.end()));
      EXPECT_EQ(call(slot(decoder, 6), {Word(decoder), 0}), 0u);
      EXPECT_EQ(call(slot(decoder, 2), {Word(decoder)}), 0u);
      // The decoder's last release must bring the count back down to one, so this check has to
      // follow it.
      EXPECT_EQ(host_file.references(), 1u);
      EXPECT_EQ(call(slot(module, 2), {Word(module)}), 0u);
    }
  }
}
#endif  // __i386__

}  // namespace
}  // namespace opx
