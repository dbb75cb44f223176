// A program with the module built in: the record points at the entry
// functions themselves, and playing through it is playing the stream.
#include <gtest/gtest.h>

#include "plugin/entry_points.h"
#include "plugin/module.h"
#include "tests/support/plugin_host.h"

namespace opx {
namespace {

TEST(BuiltInModule, RecordPointsAtTheEntryFunctions) {
  const ModuleRecord* record = kmp_GetTestModule();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(kmp_GetTestModule(), record);
  EXPECT_EQ(record->open, &StreamOpen);
  EXPECT_EQ(record->close, &StreamClose);
  EXPECT_EQ(record->render, &StreamRender);
  EXPECT_EQ(record->set_position, &StreamSetPosition);
}

TEST(BuiltInModule, PlaysAsTheStreamDoes) {
  test::TempDir dir;
  for (const test::PlayCase& c : test::PlayCases()) {
    SCOPED_TRACE(c.name);
    const std::string path =
        dir.Write(c.name, test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes, 3)));
    const auto script = test::SeekingScript(test::DescribeDirectly(path).length_ms);
    EXPECT_EQ(test::PlayThroughModule(*kmp_GetTestModule(), path, script), test::PlayDirectly(path, script));
  }
}

}  // namespace
}  // namespace opx
