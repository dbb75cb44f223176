// Loading module files: the built module, and the files that are not one.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "tests/support/plugin_module_fixture.h"

namespace opx {
namespace {

TEST(ModuleLoader, LoadsTheBuiltModuleAndUnloads) {
  ModuleLoader module;
  ASSERT_TRUE(module.Load(test::BuiltModulePath())) << module.error();
  EXPECT_TRUE(module.error().empty());
  ASSERT_NE(module.record(), nullptr);
  EXPECT_EQ(module.get_module()(), module.record());

  ModuleLoader moved = std::move(module);
  // A move hands the loaded module over and leaves the source empty, so the library has one owner
  // to unload it.
  EXPECT_EQ(module.record(), nullptr);
  EXPECT_EQ(moved.record()->interface_version, 100u);
  moved.Unload();
  EXPECT_EQ(moved.record(), nullptr);
  EXPECT_EQ(moved.get_module(), nullptr);
}

TEST(ModuleLoader, NamesWhyAFileIsNotAModule) {
  test::TempDir dir;
  const struct {
    std::string path;
    // Where this ends in an open bracket, detail follows in the real message and is not compared.
    std::string reason_starts;
  } cases[] = {
      {(dir.path() / "missing.kpi").string(), "no such file"},
      {dir.Write("text.kpi", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e', '\n'}),
       "not a loadable module ("},
      {dir.path().string(), "not a loadable module ("},
      {OPX_TEST_MODULE_WITHOUT_EXPORT_PATH, "no kpi_CreateInstance or kmp_GetTestModule export"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ModuleLoader module;
    EXPECT_FALSE(module.Load(c.path));
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // test.
    EXPECT_EQ(module.error().rfind(c.reason_starts, 0), 0u) << module.error();
    EXPECT_EQ(module.error().find(c.path), std::string::npos) << "the caller names the file";
    EXPECT_EQ(module.record(), nullptr);
  }
}

#if defined(_WIN32)
// The start of a PE file for `machine`: enough for the loader to read which
// processor it is for, too little for the system to load it.
test::Bytes PeHeaderFor(std::uint16_t machine) {
  test::Bytes bytes(0x100, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // Offset 0x3C holds the position of the PE signature, low byte first, so the signature goes at
  // 0x80.
  bytes[0x3C] = 0x80;
  // The signature is followed by the processor code, low byte first: 0x8664 is stored as 0x64,
  // 0x86.
  const std::uint8_t signature[] = {
      'P', 'E', 0, 0, static_cast<std::uint8_t>(machine & 0xFF), static_cast<std::uint8_t>(machine >> 8)};
  std::copy(std::begin(signature), std::end(signature), bytes.begin() + 0x80);
  return bytes;
}

TEST(ModuleLoader, NamesAModuleOfTheOtherArchitecture) {
  test::TempDir dir;
  constexpr bool kX64 = sizeof(void*) == 8;
  // 0x014C marks 32-bit x86 and 0x8664 marks x64, so the two files swap codes with the build of
  // this test.
  const std::string other = dir.Write("other.kpi", PeHeaderFor(kX64 ? 0x014C : 0x8664));
  const std::string same = dir.Write("same.kpi", PeHeaderFor(kX64 ? 0x8664 : 0x014C));
  ModuleLoader module;
  EXPECT_FALSE(module.Load(other));
  EXPECT_EQ(module.error(), kX64 ? "a 32-bit module; this plugin_host_tests.exe is 64-bit"
                                 : "a 64-bit module; this plugin_host_tests.exe is 32-bit");
  // The matching processor gets past the architecture check, so the truncated file now fails at
  // the system's own load and the message changes.
  EXPECT_FALSE(module.Load(same));
  EXPECT_EQ(module.error().rfind("not a loadable module (", 0), 0u) << module.error();
}
#endif

TEST(ModuleLoader, AFailedLoadLetsGoOfTheModuleHeldBefore) {
  ModuleLoader module;
  ASSERT_TRUE(module.Load(test::BuiltModulePath())) << module.error();
  EXPECT_FALSE(module.Load(OPX_TEST_MODULE_WITHOUT_EXPORT_PATH));
  EXPECT_EQ(module.record(), nullptr);
  // The same loader is used again after the failure, and a successful load must clear the earlier
  // error text.
  ASSERT_TRUE(module.Load(test::BuiltModulePath())) << module.error();
  EXPECT_TRUE(module.error().empty());
}

}  // namespace
}  // namespace opx
