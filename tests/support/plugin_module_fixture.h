// A test that has the built module file loaded, as the host loads it, and a
// temporary folder for its stream files.
#pragma once

#include <gtest/gtest.h>

#include "module_loader/module_loader.h"
#include "tests/support/stream_file.h"

namespace opx::test {

// The module file that the build made. A cross-built test runs under Wine in
// a folder on the drive that maps the root of the build machine, so the
// absolute path names the same file there.
inline const char* BuiltModulePath() { return OPX_TEST_MODULE_PATH; }

class LoadedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.Load(BuiltModulePath())) << BuiltModulePath() << ": " << module_.error();
  }
  const ModuleRecord& record() const { return *module_.record(); }

  ModuleLoader module_;
  TempDir dir_;
};

}  // namespace opx::test
