// A test that has the built opxdec2 module file loaded, as the host loads
// it, with its module object made, and the stream's own output to compare
// the decoders' with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "module_loader/module_loader.h"
#include "tests/support/decoder_host.h"
#include "tests/support/stream_file.h"

namespace opx::test {

// The module file that the build made (an absolute path, which names the
// same file under Wine).
inline const char* BuiltModule2Path() { return OPX_TEST_MODULE2_PATH; }

// Every byte a PcmStream of this program's own renders from `file`.
Bytes RenderedDirectly(const Bytes& file);

class LoadedModule2Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A decoder opened for playback (or, with a null request, for tags) and
  // its track selected; null, after a test failure, when the open fails.
  void* OpenDecoder(TestHostFile& file, const hostapi::MediaInfo* request);

  ModuleLoader loader_;
  void* module_ = nullptr;
  TempDir dir_;
};

}  // namespace opx::test
