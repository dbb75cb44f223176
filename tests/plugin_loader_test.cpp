// Loading module files: the built module, and the files that are not one.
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
    std::string reason_starts;
  } cases[] = {
      {(dir.path() / "missing.kpi").string(), "no such file"},
      {dir.Write("text.kpi", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e', '\n'}),
       "not a loadable module ("},
      {dir.path().string(), "not a loadable module ("},
      {OPX_TEST_MODULE_WITHOUT_EXPORT_PATH, "no kmp_GetTestModule export"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ModuleLoader module;
    EXPECT_FALSE(module.Load(c.path));
    EXPECT_EQ(module.error().rfind(c.reason_starts, 0), 0u) << module.error();
    EXPECT_EQ(module.error().find(c.path), std::string::npos) << "the caller names the file";
    EXPECT_EQ(module.record(), nullptr);
  }
}

TEST(ModuleLoader, AFailedLoadLetsGoOfTheModuleHeldBefore) {
  ModuleLoader module;
  ASSERT_TRUE(module.Load(test::BuiltModulePath())) << module.error();
  EXPECT_FALSE(module.Load(OPX_TEST_MODULE_WITHOUT_EXPORT_PATH));
  EXPECT_EQ(module.record(), nullptr);
  ASSERT_TRUE(module.Load(test::BuiltModulePath())) << module.error();
  EXPECT_TRUE(module.error().empty());
}

}  // namespace
}  // namespace opx
