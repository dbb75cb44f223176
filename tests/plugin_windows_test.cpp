// The module file on Windows itself: found with the system's own calls, its
// entry routine, its version resource, and (32-bit x86) the entry functions
// called on a stack that is aligned to 4 bytes only.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host_interfaces/module_identity.h"
#include "platform/win32.h"
#include "tests/support/plugin_host.h"
#include "tests/support/plugin_module_fixture.h"
#include "tests/support/version_resource.h"
#if defined(__i386__)
#include "tests/support/plugin_misaligned_call.h"
#endif

// The module's entry routine, linked into this program from its own object.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace opx {
namespace {

using test::Transcript;

// The module loaded with the system's calls alone, as the host loads it.
class SystemLoadedModule {
 public:
  SystemLoadedModule() : module_(LoadLibraryA(test::BuiltModulePath())) {}
  ~SystemLoadedModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  SystemLoadedModule(const SystemLoadedModule&) = delete;
  SystemLoadedModule& operator=(const SystemLoadedModule&) = delete;

  HMODULE module() const { return module_; }
  const void* Find(const char* name) const {
    return reinterpret_cast<const void*>(GetProcAddress(module_, name));
  }
  bool Free() { return FreeLibrary(std::exchange(module_, nullptr)) != FALSE; }

 private:
  HMODULE module_;
};

TEST(WindowsModule, TheHostFindsTheUndecoratedExportAndPlays) {
  SystemLoadedModule loaded;
  ASSERT_NE(loaded.module(), nullptr) << "LoadLibraryA failed with error " << GetLastError();
  EXPECT_EQ(loaded.Find("kmp_GetTestModule@0"), nullptr);
  EXPECT_EQ(loaded.Find("_kmp_GetTestModule@0"), nullptr);
  const auto get_module = reinterpret_cast<GetModuleFunction>(loaded.Find("kmp_GetTestModule"));
  ASSERT_NE(get_module, nullptr);
  const ModuleRecord* record = get_module();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->interface_version, 100u);
  EXPECT_EQ(record->plugin_version, OPX_MODULE_VERSION_MAJOR * 100u + OPX_MODULE_VERSION_MINOR);

  test::TempDir dir;
  const test::PlayCase& c = test::PlayCases()[2];
  const std::string path =
      dir.Write("stream.opx", test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes, 9)));
  const auto script = test::SeekingScript(test::DescribeDirectly(path).length_ms);
  EXPECT_EQ(test::PlayThroughModule(*record, path, script), test::PlayDirectly(path, script));
  EXPECT_TRUE(loaded.Free());
}

TEST(WindowsModule, EntryRoutineReportsSuccessForEveryReason) {
  // Through the loader: the load fails unless attaching succeeds, and a
  // thread that starts and ends while the module is loaded passes through it.
  SystemLoadedModule loaded;
  ASSERT_NE(loaded.module(), nullptr) << "LoadLibraryA failed with error " << GetLastError();
  std::thread([] {}).join();

  // Called directly, for each reason in turn.
  for (const DWORD reason : {DWORD{DLL_PROCESS_ATTACH}, DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH},
                             DWORD{DLL_PROCESS_DETACH}}) {
    EXPECT_TRUE(DllMain(loaded.module(), reason, nullptr)) << "reason " << reason;
  }
  EXPECT_TRUE(loaded.Free());
}

TEST(WindowsModule, VersionResourceDescribesTheModule) {
  const std::vector<char> resource = test::ReadVersionResource(test::BuiltModulePath());
  ASSERT_FALSE(resource.empty()) << "no version resource";
  const VS_FIXEDFILEINFO* fixed = test::FixedVersionInfo(resource);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwFileVersionMS, (OPX_MODULE_VERSION_MAJOR << 16) | OPX_MODULE_VERSION_MINOR)
      << OPX_MODULE_VERSION_TEXT;
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, DWORD{VFT_DLL});

  ModuleLoader module;
  ASSERT_TRUE(module.Load(test::BuiltModulePath())) << module.error();
  EXPECT_EQ(test::VersionText(resource, "FileDescription"), module.record()->description);
  EXPECT_EQ(test::VersionText(resource, "OriginalFilename"), "opxdec.kpi");
  EXPECT_EQ(test::VersionText(resource, "FileVersion"), OPX_MODULE_VERSION_TEXT);
  EXPECT_EQ(test::VersionText(resource, "LegalCopyright"), module.record()->copyright);
  EXPECT_NE(test::VersionText(resource, "LegalCopyright").find("MIT License"), std::string::npos);
}

// On x64 there is one calling convention, and it guarantees the callee a
// stack aligned to 16 bytes, so a host cannot call in misaligned: these tests
// are for 32-bit x86 only.
#if defined(__i386__)
std::uint32_t Word(const void* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

template <typename Function>
const void* Address(Function function) {
  return reinterpret_cast<const void*>(function);
}

class MisalignedHost : public test::LoadedModuleTest {};

TEST_F(MisalignedHost, CallsReallyLandOnTheStackOffsetsAsked) {
  for (const std::uint32_t offset : {0u, 4u, 8u, 12u}) {
    const void* stack = reinterpret_cast<const void*>(
        test::CallWithStackOffset(test::StackPointerProbe(), nullptr, 0, offset));
    EXPECT_EQ(Word(stack) % 16, (16 - offset) % 16) << "offset " << offset;
  }
}

// Nothing the module does today faults on a misaligned stack, so the calls
// below would pass without the realignment too; the build is what must not
// lose it. Each entry function calls on into code that assumes 16 bytes, so
// each must realign (and $-16, %esp) before it does.
TEST_F(MisalignedHost, EntryFunctionsRealignTheStackFirst) {
  const ModuleRecord& r = record();
  const std::pair<const char*, const void*> entries[] = {{"open", Address(r.open)},
                                                         {"close", Address(r.close)},
                                                         {"render", Address(r.render)},
                                                         {"set_position", Address(r.set_position)}};
  const std::uint8_t realign[] = {0x83, 0xE4, 0xF0};
  for (const auto& [name, entry] : entries) {
    const auto* code = static_cast<const std::uint8_t*>(entry);
    EXPECT_NE(std::search(code, code + 16, std::begin(realign), std::end(realign)), code + 16)
        << name << " does not realign the stack in its first 16 bytes";
  }
}

TEST_F(MisalignedHost, EveryEntryFunctionWorksOnAStackAlignedToFourBytes) {
  const ModuleRecord& r = record();
  for (const test::PlayCase& c : test::PlayCases()) {
    const std::string path =
        dir_.Write(c.name, test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes, 21)));
    const auto script = test::SeekingScript(test::DescribeDirectly(path).length_ms);
    const Transcript expected = test::PlayDirectly(path, script);

    for (const std::uint32_t offset : {4u, 8u, 12u}) {
      SCOPED_TRACE(std::string(c.name) + ", stack offset " + std::to_string(offset));
      const auto call = [offset](const void* function, std::vector<std::uint32_t> arguments) {
        return test::CallWithStackOffset(function, arguments.data(),
                                         static_cast<std::uint32_t>(arguments.size()), offset);
      };
      EXPECT_EQ(call(Address(module_.get_module()), {}), Word(&r));

      StreamInfo info{};
      const std::uint32_t handle = call(Address(r.open), {Word(path.c_str()), Word(&info)});
      ASSERT_NE(handle, 0u);
      EXPECT_EQ(info, test::DescribeDirectly(path));
      const Transcript seen = test::Drive(
          info.render_unit, script,
          [&](std::uint8_t* buffer, std::uint32_t size) {
            return call(Address(r.render), {handle, Word(buffer), size});
          },
          [&](std::uint32_t position_ms) {
            return call(Address(r.set_position), {handle, position_ms});
          });
      call(Address(r.close), {handle});
      EXPECT_EQ(seen, expected);

      EXPECT_EQ(call(Address(r.open), {Word(path.c_str()), 0}), 0u);
      EXPECT_EQ(call(Address(r.render), {0, Word(&info), 4}), 0u);
      EXPECT_EQ(call(Address(r.set_position), {0, 10}), 0u);
      call(Address(r.close), {0});
    }
  }
}

#endif  // __i386__

}  // namespace
}  // namespace opx
