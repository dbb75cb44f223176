// The built module file, loaded and driven the way the host drives it; and
// the same record built into a program, which must play alike.
#include "tests/support/plugin_host.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host_interfaces/module_identity.h"
#include "record_module/module.h"
#include "tests/support/handle_watch.h"
#include "tests/support/plugin_module_fixture.h"

namespace opx {
namespace {

using test::Bytes;
using test::Transcript;

class ModuleHost : public test::LoadedModuleTest {
 protected:
  // The default seed equals the one in CaseData, so CaseData(c) yields the payload of the file
  // that WriteCase(c) wrote. A test that passes another seed here has to pass it there too.
  std::string WriteCase(const test::PlayCase& c, std::uint32_t seed = 11) {
    return dir_.Write(std::string(c.name) + ".opx", MakeCaseFile(c, seed));
  }
  static Bytes CaseData(const test::PlayCase& c, std::uint32_t seed = 11) {
    return test::SeededBytes(c.data_bytes, seed);
  }
  static Bytes MakeCaseFile(const test::PlayCase& c, std::uint32_t seed) {
    return test::MakeStream(c.flags, c.sample_rate, CaseData(c, seed));
  }
};

// A StreamInfo the module must leave alone.
StreamInfo Untouched() {
  // Two calls give the same fill, so comparing a record with a fresh Untouched() shows whether a
  // call wrote to it. The memset needs StreamInfo to stay trivially copyable.
  StreamInfo info;
  std::memset(&info, 0xA5, sizeof info);
  return info;
}

TEST_F(ModuleHost, RecordHoldsEverySlot) {
  const ModuleRecord& r = record();
  EXPECT_EQ(module_.get_module()(), &r) << "every call gives the same record";
  EXPECT_EQ(r.interface_version, 100u);
  // Version 2.5 would read 2 * 100 + 5 = 205.
  EXPECT_EQ(r.plugin_version, OPX_MODULE_VERSION_MAJOR * 100u + OPX_MODULE_VERSION_MINOR);
  ASSERT_NE(r.copyright, nullptr);
  EXPECT_GT(std::strlen(r.copyright), 0u);
  EXPECT_EQ(std::strchr(r.copyright, '\n'), nullptr) << "one line";
  ASSERT_NE(r.description, nullptr);
  EXPECT_STREQ(r.description, "Ombrin PCM decoder plugin for KbMedia Player");
  // ASSERT rather than EXPECT, because the next lines dereference the pointer. The list ends with
  // a null entry, so index 3 can be read.
  ASSERT_NE(r.extensions, nullptr);
  EXPECT_STREQ(r.extensions[0], ".opd");
  EXPECT_STREQ(r.extensions[1], ".opg");
  EXPECT_STREQ(r.extensions[2], ".opx");
  EXPECT_EQ(r.extensions[3], nullptr);
  // ThreadsPlayingTheirOwnStreamsGetWhatEachGetsAlone puts this claim to the test.
  EXPECT_EQ(r.reentrant, 1u);
  EXPECT_EQ(r.reserved_slot_7, nullptr);
  EXPECT_EQ(r.reserved_slot_8, nullptr);
  EXPECT_NE(r.open, nullptr);
  EXPECT_EQ(r.reserved_slot_10, nullptr);
  EXPECT_NE(r.close, nullptr);
  EXPECT_NE(r.render, nullptr);
  EXPECT_NE(r.set_position, nullptr);
}

// Through the record of the loaded module file, and through the one that a
// program with the module built in (as the tool has it) gets directly.
TEST_F(ModuleHost, PlaysEveryEncodingAsTheStreamDoes) {
  const struct {
    const char* name;
    const ModuleRecord& record;
  } records[] = {{"module file", record()}, {"built in", *kmp_GetTestModule()}};
  for (const auto& [name, played] : records) {
    SCOPED_TRACE(name);
    for (const test::PlayCase& c : test::PlayCases()) {
      SCOPED_TRACE(c.name);
      const std::string path = WriteCase(c);

      // Starting from the fill pattern rather than zeros makes a field that open leaves unset
      // differ from the direct description.
      StreamInfo info = Untouched();
      StreamHandle stream = played.open(path.c_str(), &info);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(info, test::DescribeDirectly(path));
      // Two separate checks: a full run from the start against output computed from the case's
      // flags and payload, then a seeking script on a new handle against the same script played
      // directly. The first can catch an error that the module and the stream share.
      const Transcript whole = test::DriveHandle(played, stream, info.render_unit, {test::RenderToEnd()});
      played.close(stream);
      EXPECT_EQ(whole.bytes, test::ExpectedOutput(c.flags, CaseData(c)));

      const auto script = test::SeekingScript(info.length_ms);
      EXPECT_EQ(test::PlayThroughModule(played, path, script), test::PlayDirectly(path, script));
    }
  }
}

TEST_F(ModuleHost, NullHandlesAndArgumentsDoNothing) {
  const test::PlayCase& c = test::PlayCases()[2];
  const std::string path = WriteCase(c);

  {
    // The watch gets its own block so that it is gone before the same file is opened for real
    // below.
    const test::HandleWatch watch(path);
    EXPECT_EQ(record().open(path.c_str(), nullptr), nullptr) << "no record to describe the stream in";
    EXPECT_TRUE(watch.Released());
  }
  StreamInfo info = Untouched();
  EXPECT_EQ(record().open(nullptr, &info), nullptr);
  EXPECT_EQ(info, Untouched());

  record().close(nullptr);
  // The fill shows that render left the buffer alone as well as returning 0.
  Bytes buffer(64, 0x5A);
  EXPECT_EQ(record().render(nullptr, buffer.data(), 64), 0u);
  EXPECT_EQ(buffer, Bytes(64, 0x5A));
  EXPECT_EQ(record().set_position(nullptr, 100), 0u);

  // A null buffer reaches the stream, which renders nothing and stays put.
  StreamHandle stream = record().open(path.c_str(), &info);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(record().render(stream, nullptr, info.render_unit), 0u);
  // Had the null call moved the stream, this would start one render unit late: with a unit of
  // 4096, at byte 4096 rather than 0.
  const Transcript first = test::DriveHandle(record(), stream, info.render_unit, {test::Render(1)});
  record().close(stream);
  const Bytes expected = test::ExpectedOutput(c.flags, CaseData(c));
  EXPECT_EQ(first.bytes,
            Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(info.render_unit)));
}

TEST_F(ModuleHost, NoFileStaysOpenAfterAFailedOpenOrAClose) {
  const Bytes good = test::MakeStream(0x00, 0, test::SeededBytes(100, 1));
  Bytes bad_magic = good;
  bad_magic[0] = 'X';
  const struct {
    const char* name;
    Bytes contents;
    bool create;
  } failures[] = {
      {"missing", {}, false},
      {"empty", {}, true},
      {"three_bytes", {'M', 'C', 'P'}, true},
      {"bad_magic", bad_magic, true},
      {"rate_below_1000", test::MakeStream(0x40, 999, test::SeededBytes(100, 1)), true},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    // The create flag tells a missing file from an empty one, as both have no contents; for the
    // missing one the path is only composed and nothing is written there.
    const std::string path =
        failure.create ? dir_.Write(failure.name, failure.contents) : (dir_.path() / failure.name).string();
    const test::HandleWatch watch(path);
    StreamInfo info = Untouched();
    EXPECT_EQ(record().open(path.c_str(), &info), nullptr);
    EXPECT_EQ(info, Untouched()) << "the host's record is unchanged";
    EXPECT_TRUE(watch.Released());
  }

  // The watch does see an open stream, and its close lets the file go.
  const std::string path = dir_.Write("good", good);
  const test::HandleWatch watch(path);
  StreamInfo info{};
  StreamHandle stream = record().open(path.c_str(), &info);
  ASSERT_NE(stream, nullptr);
  // Without this check, a watch that reported every file as released would let the loop above
  // pass.
  EXPECT_FALSE(watch.Released());
  record().close(stream);
  EXPECT_TRUE(watch.Released());
}

TEST_F(ModuleHost, TwoHandlesOnOneFileRenderIndependently) {
  for (const test::PlayCase& c : {test::PlayCases()[1], test::PlayCases()[2]}) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteCase(c);
    StreamInfo info{};
    StreamHandle first = record().open(path.c_str(), &info);
    StreamHandle second = record().open(path.c_str(), &info);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);

    const auto first_script = test::SeekingScript(info.length_ms);
    // The padding brings this script to at least the length of the first, and the two steps after
    // it make it longer by two or more. A first script of 10 steps gives 2 + 8 + 2 = 12.
    std::vector<test::HostStep> second_script = {test::Seek(info.length_ms / 2), test::Render(5, 2)};
    while (second_script.size() < first_script.size()) second_script.push_back(test::Render(1, 3));
    second_script.push_back(test::Seek(0));
    second_script.push_back(test::RenderToEnd(4));

    // One step of each in turn, so that every move of one handle falls between
    // two moves of the other.
    Transcript first_seen, second_seen;
    // Drives one step and appends what it produced, so the joined pieces can be compared with one
    // uninterrupted direct play. That works only if the handle keeps its position between
    // DriveHandle calls. The first script runs out earlier, and its remaining turns are skipped.
    const auto take_step = [&](StreamHandle stream, const std::vector<test::HostStep>& script, std::size_t i,
                               Transcript& seen) {
      if (i >= script.size()) return;
      const Transcript step = test::DriveHandle(record(), stream, info.render_unit, {script[i]});
      seen.results.insert(seen.results.end(), step.results.begin(), step.results.end());
      seen.bytes.insert(seen.bytes.end(), step.bytes.begin(), step.bytes.end());
    };
    for (std::size_t i = 0; i < second_script.size(); ++i) {
      take_step(first, first_script, i, first_seen);
      take_step(second, second_script, i, second_seen);
    }
    record().close(first);
    record().close(second);
    EXPECT_EQ(first_seen, test::PlayDirectly(path, first_script));
    EXPECT_EQ(second_seen, test::PlayDirectly(path, second_script));
  }
}

TEST_F(ModuleHost, ThreadsPlayingTheirOwnStreamsGetWhatEachGetsAlone) {
  constexpr int kThreadsPerCase = 2;
  constexpr int kRounds = 3;
  // The alone transcript is filled before the threads start, and together is written by the one
  // thread given this player, so neither needs a lock.
  struct Player {
    std::string path;
    std::vector<test::HostStep> script;
    Transcript alone;
    std::vector<Transcript> together;
  };
  std::vector<Player> players;
  for (const test::PlayCase& c : test::PlayCases()) {
    for (int copy = 0; copy < kThreadsPerCase; ++copy) {
      Player player;
      // Seeds run 100, 101, 102 and so on, so two copies of a case get different seeds and a
      // mix-up between their streams can show in the bytes.
      const auto seed = static_cast<std::uint32_t>(100 + players.size());
      player.path = dir_.Write(std::string(c.name) + "_" + std::to_string(copy), MakeCaseFile(c, seed));
      player.script = test::SeekingScript(test::DescribeDirectly(player.path).length_ms);
      player.alone = test::PlayThroughModule(record(), player.path, player.script);
      players.push_back(std::move(player));
    }
  }

  std::vector<std::thread> threads;
  // Each thread keeps a reference to its element, so players must not grow or shrink until the
  // joins are done; a reallocation would leave the references dangling.
  for (Player& player : players) {
    threads.emplace_back([&player, this] {
      for (int round = 0; round < kRounds; ++round)
        player.together.push_back(test::PlayThroughModule(record(), player.path, player.script));
    });
  }
  // Joining makes the threads' writes visible here, so together may be read only after this.
  for (std::thread& thread : threads) thread.join();

  for (const Player& player : players) {
    SCOPED_TRACE(player.path);
    // The comparison loop would pass on an empty vector, so the count is checked first.
    ASSERT_EQ(player.together.size(), std::size_t{kRounds});
    for (const Transcript& transcript : player.together) EXPECT_EQ(transcript, player.alone);
  }
}

}  // namespace
}  // namespace opx
