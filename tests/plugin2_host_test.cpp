// The built opxdec2 module file, driven as a host of the newer decoder
// interface drives it: probed, opened over the host's file objects, selected,
// rendered and sought, compared sample for sample with the stream itself,
// under faults of the host's file, from a second thread, and with every
// reference given back.
#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_interfaces/module_identity.h"
#include "tests/support/decoder_module_fixture.h"
#include "tests/support/plugin_host.h"

namespace opx {
namespace {

using test::Bytes;
using test::DecoderCalls;
using test::ModuleCalls;
using test::TestHostFile;

// The base supplies what the tests use without declaring it here: module_, loader_, dir_ and
// OpenDecoder. The reference counts in the first test rely on module_ arriving with exactly one
// reference.
class Module2Host : public test::LoadedModule2Test {};

// A null pointer becomes visible text, because building a std::u16string from null is undefined; a
// missing description then fails its comparison instead of crashing the test.
std::u16string Text(const char16_t* text) { return text != nullptr ? std::u16string(text) : u"(null)"; }

TEST_F(Module2Host, ProbingFindsTheModuleAndItsDescription) {
  // Starts as a non-null value, its own address, so the null check below proves that the refused
  // call cleared the result. Several tests prepare their result pointers this way.
  void* other = &other;
  // A decoder's identifier is a real one but not the module's, so the factory has to refuse it
  // rather than hand out an object of the wrong interface.
  const hostapi::Guid not_a_module = hostapi::kDecoderId;
  EXPECT_EQ(loader_.create_instance()(&not_a_module, &other, nullptr), hostapi::kNoInterface);
  EXPECT_EQ(other, nullptr);

  const hostapi::DecoderModuleInfo* info = ModuleCalls::GetModuleInfo(module_);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(ModuleCalls::GetModuleInfo(module_), info) << "the same description every time";
  EXPECT_EQ(info->struct_size, hostapi::kDecoderModuleInfoSize);
  EXPECT_EQ(info->module_version, 200u);
  // Major and minor share one number, so 1.5 would be reported as 105.
  EXPECT_EQ(info->plugin_version, OPX_MODULE_VERSION_MAJOR * 100u + OPX_MODULE_VERSION_MINOR);
  EXPECT_EQ(info->multiple_instances, 0u) << "any number at once";
  EXPECT_FALSE(info->plugin_id == hostapi::Guid{}) << "an identifier of its own";
  EXPECT_NE(Text(info->description).find(u"Ombrin PCM"), std::u16string::npos);
  EXPECT_NE(Text(info->copyright).find(u"MIT License"), std::u16string::npos);
  EXPECT_EQ(Text(info->extensions), u".opd/.opg/.opx");
  EXPECT_EQ(Text(info->multi_track_extensions), u"");
  EXPECT_EQ(info->reserved_1, nullptr);
  EXPECT_EQ(info->reserved_2, nullptr);
  EXPECT_EQ(info->settings_support, 0u);
  EXPECT_EQ(ModuleCalls::EnumConfig(module_, nullptr), 0);
  EXPECT_EQ(ModuleCalls::ApplyConfig(module_), 0u);

  void* same = nullptr;
  EXPECT_EQ(ModuleCalls::QueryInterface(module_, hostapi::kDecoderModuleId, &same), hostapi::kOk);
  EXPECT_EQ(same, module_);
  EXPECT_EQ(ModuleCalls::QueryInterface(module_, hostapi::kObjectId, &same), hostapi::kOk);
  EXPECT_EQ(same, module_);
  // A refused query must clear the result, which still holds module_ from the query before, and
  // must add no reference.
  EXPECT_EQ(ModuleCalls::QueryInterface(module_, hostapi::kDecoderId, &same), hostapi::kNoInterface);
  EXPECT_EQ(same, nullptr);
  // The two successful queries raised the count from 1 to 3 and the refused one left it there, so
  // this release gives 2. The calls below go to 3, 2 and 1, which leaves the reference the test
  // began with.
  EXPECT_EQ(ModuleCalls::Release(module_), 2u);
  EXPECT_EQ(ModuleCalls::AddRef(module_), 3u);
  EXPECT_EQ(ModuleCalls::Release(module_), 2u);
  EXPECT_EQ(ModuleCalls::Release(module_), 1u);
}

// The module reaches the host's file through host_interfaces/'s declaration: each of
// its methods must land in the slot the host put it in. The host's object is
// a table of functions without C++ type information, which the sanitizer's
// check of virtual calls would take for a broken object.
__attribute__((no_sanitize("vptr"))) void CallEveryMethodThroughTheDeclaration(TestHostFile& host_file) {
  hostapi::HostFile& file = *host_file.file();
  void* same = nullptr;
  EXPECT_EQ(file.QueryInterface(&hostapi::kHostFileId, &same), hostapi::kOk);
  EXPECT_EQ(same, &file);
  // The host's own reference and the one from QueryInterface make 2, so AddRef reports 3; the two
  // releases return the count to 1.
  EXPECT_EQ(file.AddRef(), 3u);
  EXPECT_EQ(file.Release(), 2u);
  EXPECT_EQ(file.Release(), 1u);
  // The stream was made from 100 data bytes, and the other 28 come before the data ends up as a
  // file of 128.
  EXPECT_EQ(file.GetSize(), 128u);
  // The seeks chain: 100 from the start, then 128 - 8 = 120 from the end, then 120 + 2 = 122 from
  // the current position. Each origin gives a different answer, so a mixed-up origin shows.
  EXPECT_EQ(file.Seek(100, hostapi::kFromBeginning), 100u);
  EXPECT_EQ(file.Seek(-8, hostapi::kFromEnd), 120u);
  EXPECT_EQ(file.Seek(2, hostapi::kFromCurrent), 122u);
  std::uint8_t bytes[10];
  // Ten bytes are asked at position 122 of 128, so the read comes short with the 6 that are left.
  EXPECT_EQ(file.Read(bytes, sizeof bytes), 6u);
  EXPECT_EQ(host_file.reads(), 1);
  EXPECT_EQ(host_file.misuses(), 0);

  // Non-null before the call, so the null below was written by the host. The path pointers further
  // down start the same way.
  hostapi::HostFile* clone = &file;
  EXPECT_EQ(file.CreateClone(&clone), 0);
  EXPECT_EQ(clone, nullptr);
  char16_t name[16];
  // The result counts bytes with the terminator: ten characters and the zero make 11 units of two
  // bytes, 22 in all.
  EXPECT_EQ(file.GetFileName(name, sizeof name), 22u);
  EXPECT_EQ(std::u16string(name), u"stream.opx");
  const char16_t* wide = u"";
  EXPECT_EQ(file.GetRealFileW(&wide), 0);
  EXPECT_EQ(wide, nullptr);
  const char* narrow = "";
  EXPECT_EQ(file.GetRealFileA(&narrow), 0);
  EXPECT_EQ(narrow, nullptr);
  const std::uint8_t* whole = nullptr;
  // Starts at 1 so that the zero checked below must have been written by the call.
  std::size_t size = 1;
  EXPECT_EQ(file.GetBuffer(&whole, &size), 0);
  EXPECT_EQ(size, 0u);
  file.Abort();
  // The host file counts a call to any of these six methods as misuse even though it answers them.
  // The play tests expect this count to be 0, so the module must not call them.
  EXPECT_EQ(host_file.misuses(), 6) << "clone, name, two paths, buffer and abort, each once";
}

TEST(HostFileDeclaration, EachMethodCallsTheHostsSlot) {
  TestHostFile host_file(test::MakeStream(0x00, 0, test::SeededBytes(100, 4)));
  CallEveryMethodThroughTheDeclaration(host_file);
}

// Render sizes from 1 frame to 65536, in an order that leaves the stream at
// odd and even frames alike.
const std::uint32_t kRenderSizes[] = {1, 2, 3, 5, 7, 4096, 1, 4095, 9, 65536, 4097, 31, 65535, 1024, 2, 1};

// What one play delivered: the samples joined together, and the return value of each render call
// in order, including the extra one after the end.
struct Play {
  Bytes bytes;
  std::vector<std::uint32_t> results;
};

// Renders until a render comes short, then once more, cycling the sizes.
Play PlayToTheEnd(void* decoder, std::uint32_t frame_bytes) {
  Play play;
  // Room for the largest entry of kRenderSizes, so one block serves all the calls.
  Bytes block(std::size_t{65536} * frame_bytes);
  // The bound ends the loop for a decoder that never comes short. The last result is then not 0,
  // which a caller that checks it will notice.
  for (std::size_t call = 0; call < 100000; ++call) {
    // One round of the 16 sizes asks for 144445 frames, an odd number, so on a longer stream the
    // second round meets each size at the opposite parity from the first.
    const std::uint32_t frames = kRenderSizes[call % std::size(kRenderSizes)];
    const std::uint32_t got = DecoderCalls::Render(decoder, block.data(), frames);
    play.results.push_back(got);
    // Stops before the copy, since a count above the request can't be trusted as a length within
    // the block.
    if (got > frames) {
      ADD_FAILURE() << "rendered " << got << " of " << frames;
      break;
    }
    play.bytes.insert(play.bytes.end(), block.begin(),
                      block.begin() + static_cast<std::ptrdiff_t>(std::size_t{got} * frame_bytes));
    // A stream that ends exactly on a render boundary also gets here, because the next call
    // returns 0 frames. The extra render's samples are not kept; only its count is, for the caller
    // to compare with 0.
    if (got < frames) {
      play.results.push_back(DecoderCalls::Render(decoder, block.data(), 4096));
      break;
    }
  }
  return play;
}

// The low two bits of the flags choose the sample size: with both clear, as in 0x40, a frame is
// one byte, and otherwise, as in 0x02, two. Streams have one channel, so a frame is a single
// sample.
std::uint32_t FrameBytes(const test::PlayCase& c) { return (c.flags & 0x03) == 0 ? 1 : 2; }

TEST_F(Module2Host, PlaysEveryEncodingOverAFileAndOverMemoryAsTheStreamDoes) {
  for (const test::PlayCase& c : test::PlayCases()) {
    const Bytes file = test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes, 5));
    const std::string path = dir_.Write(std::string(c.name) + ".opx", file);
    const std::uint32_t frame_bytes = FrameBytes(c);
    Bytes expected = test::RenderedDirectly(file);
    // Integer division drops an incomplete last frame: 101 bytes of two-byte frames count as 50
    // frames, and the expectation is cut to 100 bytes.
    const std::uint64_t frames = expected.size() / frame_bytes;
    expected.resize(static_cast<std::size_t>(frames * frame_bytes));  // the decoder renders whole frames only
    for (const bool over_memory : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (over_memory ? ", over memory" : ", over a file"));
      // The two kinds of host file come from different constructors, so the object is built in
      // place by whichever branch runs, and it is destroyed at the end of the round, after the
      // decoder's release.
      std::optional<TestHostFile> held;
      if (over_memory) {
        held.emplace(file);
      } else {
        held.emplace(path);
      }
      TestHostFile& host_file = *held;
      const hostapi::MediaInfo request = test::PlaybackRequest();
      void* decoder = nullptr;
      // Open returns 1 for success and 0 for refusal, unlike QueryInterface, which returns a
      // status code.
      ASSERT_EQ(ModuleCalls::Open(module_, &request, host_file.file(), nullptr, &decoder), 1u);
      ASSERT_NE(decoder, nullptr);
      EXPECT_EQ(host_file.references(), 2u) << "the decoder holds the file";

      const hostapi::MediaInfo* info = nullptr;
      ASSERT_EQ(DecoderCalls::Select(decoder, 1, &info, nullptr, 0xFFFFFFFFu), 1u);
      ASSERT_NE(info, nullptr);
      // A stream whose header gives rate 0 plays at 16000.
      const std::uint32_t rate = c.sample_rate != 0 ? c.sample_rate : 16000;
      EXPECT_EQ(info->struct_size, 100u);
      EXPECT_EQ(info->track_number, 1u);
      EXPECT_EQ(info->track_count, 1u);
      EXPECT_EQ(info->format, 0u);
      EXPECT_EQ(info->sample_rate, rate);
      EXPECT_EQ(info->bits_per_sample, static_cast<std::int32_t>(8 * frame_bytes));
      EXPECT_EQ(info->channels, 1u);
      EXPECT_EQ(info->speaker_layout, 0u);
      // The length is in units of 100 nanoseconds, ten million to a second, rounded down. 16000
      // frames at rate 16000 give 10000000. Multiplying before dividing keeps the fractions of a
      // second.
      EXPECT_EQ(std::uint64_t{info->length}, frames * 10'000'000 / rate);
      EXPECT_EQ(std::uint64_t{info->loop_length}, 0u);
      EXPECT_EQ(info->frames_per_render, 0u);
      EXPECT_NE(info->seek_precision & hostapi::kSeekToTheSample, 0u);

      EXPECT_EQ(DecoderCalls::Seek(decoder, 0, hostapi::kSeekToTheSample), 0u) << "the host's first seek";
      const Play play = PlayToTheEnd(decoder, frame_bytes);
      EXPECT_TRUE(play.bytes == expected) << play.bytes.size() << " bytes of " << expected.size();
      // The last result is the render made after the short one, so this shows that the end is
      // stable and not just one short call.
      EXPECT_EQ(play.results.back(), 0u) << "nothing after the end";

      EXPECT_EQ(DecoderCalls::UpdateConfig(decoder), 0u);
      // A count of 0 means the decoder is gone; the file's count must then fall from 2 back to the
      // host's 1.
      EXPECT_EQ(DecoderCalls::Release(decoder), 0u);
      EXPECT_EQ(host_file.references(), 1u);
      EXPECT_EQ(host_file.misuses(), 0);
    }
  }
}

// The frames a decoder delivers after each seek must be the stream's own
// from the frame the seek reports, whatever happened to the host's file.
class Listener {
 public:
  // The expected samples are held by reference and must outlive the listener. Tracking starts at
  // frame 0, so a listener that renders before it seeks needs a decoder standing at the start.
  Listener(void* decoder, const Bytes& expected, std::uint32_t frame_bytes)
      : decoder_(decoder), expected_(expected), frame_bytes_(frame_bytes) {}

  std::uint64_t Seek(std::uint64_t frame) {
    const std::uint64_t reached = DecoderCalls::Seek(decoder_, frame, hostapi::kSeekRoughly);
    EXPECT_LE(reached, frame) << "a seek never lands later than asked";
    // Follows the frame reported, not the frame asked. A seek that lands early after a fault is
    // then still checked against the right samples.
    position_ = reached;
    return reached;
  }

  std::uint32_t Render(std::uint32_t frames) {
    // One extra byte behind the requested frames holds a known value, so a write past the end of
    // the request changes it and is caught below.
    Bytes block(std::size_t{frames} * frame_bytes_ + 1, 0xA5);
    const std::uint32_t got = DecoderCalls::Render(decoder_, block.data(), frames);
    EXPECT_LE(got, frames);
    EXPECT_EQ(block.back(), 0xA5) << "written past the frames asked";
    // Both ends are clamped to the expected data so that the comparison never runs past it. With
    // 200 expected bytes, two-byte frames and 5 frames delivered at 98, the range is 196 to 200: 4
    // bytes instead of 10, which the next check reports.
    const std::uint64_t begin = std::min<std::uint64_t>(position_ * frame_bytes_, expected_.size());
    const std::uint64_t end =
        std::min<std::uint64_t>(begin + std::uint64_t{got} * frame_bytes_, expected_.size());
    EXPECT_EQ(end - begin, std::uint64_t{got} * frame_bytes_) << "frames past the end at " << position_;
    EXPECT_TRUE(std::equal(expected_.begin() + static_cast<std::ptrdiff_t>(begin),
                           expected_.begin() + static_cast<std::ptrdiff_t>(end), block.begin()))
        << "other samples than the stream's from frame " << position_;
    position_ += got;
    return got;
  }

 private:
  void* decoder_;
  const Bytes& expected_;
  std::uint32_t frame_bytes_;
  // The frame the next render should begin with; it moves on by the frames delivered, not by those
  // asked.
  std::uint64_t position_ = 0;
};

TEST_F(Module2Host, SeeksLandOnTheFrameAsked) {
  for (const test::PlayCase& c : test::PlayCases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes, 6));
    const Bytes expected = test::RenderedDirectly(file);
    const std::uint32_t frame_bytes = FrameBytes(c);
    const std::uint64_t frames = expected.size() / frame_bytes;
    TestHostFile host_file(file);
    const hostapi::MediaInfo request = test::PlaybackRequest();
    void* decoder = OpenDecoder(host_file, &request);
    ASSERT_NE(decoder, nullptr);
    Listener listener(decoder, expected, frame_bytes);

    // The fixed seed gives the same sequence of targets and sizes on each run, so a failure can be
    // repeated.
    std::mt19937 random(17);  // 32-bit results
    for (int round = 0; round < 200; ++round) {
      // The modulus is one more than the length, so the end itself is among the targets.
      const std::uint64_t target = random() % (frames + 1);
      // The listener asks for a rough seek, which may land early, but with an intact file the
      // decoder is held to the exact frame.
      ASSERT_EQ(listener.Seek(target), target);
      listener.Render(kRenderSizes[random() % std::size(kRenderSizes)]);
      // One to three more frames check that a render carries on where the previous one stopped, at
      // odd and even positions.
      listener.Render(static_cast<std::uint32_t>(random() % 3 + 1));
    }
    const std::uint64_t ends[] = {frames, frames - 1, frames / 2 + 1, 1, 0};
    for (const std::uint64_t target : ends) {
      EXPECT_EQ(listener.Seek(target), target);
      listener.Render(65536);
    }
    // Past the end: the length, and nothing to render until the next seek.
    EXPECT_EQ(listener.Seek(frames + 1), frames);
    EXPECT_EQ(listener.Render(10), 0u);
    // The largest value would wrap in 64 bits if it were turned into a byte offset before being
    // limited to the length; a wrapped offset would land somewhere other than the end.
    EXPECT_EQ(listener.Seek(UINT64_MAX), frames);
    EXPECT_EQ(listener.Render(10), 0u);
    // Having been at the end must not stick: a seek back makes the decoder deliver again.
    EXPECT_EQ(listener.Seek(3), 3u);
    EXPECT_EQ(listener.Render(10), 10u);
    EXPECT_EQ(DecoderCalls::Release(decoder), 0u);
  }
}

TEST_F(Module2Host, OnlyTrackOneIsSelectedAndItRewinds) {
  const test::PlayCase& c = test::PlayCases()[2];
  const Bytes file = test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes, 7));
  const Bytes expected = test::RenderedDirectly(file);
  TestHostFile host_file(file);
  const hostapi::MediaInfo request = test::PlaybackRequest();
  void* decoder = OpenDecoder(host_file, &request);
  ASSERT_NE(decoder, nullptr);

  // Points at something valid so that the refusals below must visibly clear it; it is set again
  // before the second one.
  const hostapi::MediaInfo* info = &request;
  // Track 0 has a refusal code of its own, while a track past the last returns plain 0.
  EXPECT_EQ(DecoderCalls::Select(decoder, 0, &info, nullptr, 0), hostapi::kWholeFileRefused);
  EXPECT_EQ(info, nullptr);
  info = &request;
  EXPECT_EQ(DecoderCalls::Select(decoder, 2, &info, nullptr, 0), 0u);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(DecoderCalls::Select(decoder, 1, nullptr, nullptr, 0), 1u) << "no place for the information";

  // A host that renders after Select without a seek starts at frame 0.
  Listener listener(decoder, expected, 2);
  // Moves the decoder away from the start, to frame 1008 after the render, so that the rewind by
  // Select below can be told from doing nothing.
  listener.Seek(1001);
  listener.Render(7);
  EXPECT_EQ(DecoderCalls::Select(decoder, 1, &info, nullptr, 0), 1u);
  // A fresh listener expects frame 0. Had Select left the decoder at 1008, its samples would not
  // match.
  Listener again(decoder, expected, 2);
  EXPECT_EQ(again.Render(5), 5u);

  void* same = nullptr;
  EXPECT_EQ(DecoderCalls::QueryInterface(decoder, hostapi::kDecoderId, &same), hostapi::kOk);
  EXPECT_EQ(same, decoder);
  EXPECT_EQ(DecoderCalls::QueryInterface(decoder, hostapi::kDecoderModuleId, &same), hostapi::kNoInterface);
  EXPECT_EQ(same, nullptr);
  // The successful query added a second reference, so it takes two releases to destroy the decoder
  // and free the file.
  EXPECT_EQ(DecoderCalls::Release(decoder), 1u);
  EXPECT_EQ(DecoderCalls::Release(decoder), 0u);
  EXPECT_EQ(host_file.references(), 1u);
}

TEST_F(Module2Host, AnOpenForTagsReadsTheHeaderAlone) {
  for (const test::PlayCase& c : test::PlayCases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes, 8));
    TestHostFile host_file(file);
    void* decoder = nullptr;
    // A null request opens the file for its tags alone: Select still describes the stream, but
    // Render delivers nothing.
    ASSERT_EQ(ModuleCalls::Open(module_, nullptr, host_file.file(), nullptr, &decoder), 1u);
    ASSERT_NE(decoder, nullptr);
    // 28 bytes is the header's size, so reading any of the sample data would exceed the limit.
    EXPECT_LE(host_file.bytes_read(), 28u);
    EXPECT_EQ(DecoderCalls::Select(decoder, 1, nullptr, nullptr, 0x103), 1u);
    const hostapi::MediaInfo* info = nullptr;
    EXPECT_EQ(DecoderCalls::Select(decoder, 1, &info, nullptr, 0x103), 1u);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->sample_rate, c.sample_rate != 0 ? c.sample_rate : 16000u);
    std::uint8_t block[8];
    EXPECT_EQ(DecoderCalls::Render(decoder, block, 2), 0u);
    EXPECT_EQ(DecoderCalls::Release(decoder), 0u);
    EXPECT_EQ(host_file.references(), 1u);
  }
}

TEST_F(Module2Host, RefusesWhatTheStreamRefusesAndGivesTheFileBack) {
  const Bytes valid = test::MakeStream(0x02, 0, test::SeededBytes(100, 9));
  Bytes bad_magic = valid;
  // Inverts all the bits of the first byte, so it differs from the valid one whatever that is.
  bad_magic[0] ^= 0xFF;
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"3 bytes", {valid.begin(), valid.begin() + 3}},
      {"bad magic", bad_magic},
      {"rate 999", test::MakeStream(0x40, 999, test::SeededBytes(100, 9))},
  };
  const hostapi::MediaInfo request = test::PlaybackRequest();
  for (const auto& c : cases) {
    // The cast gives both list entries the same pointer type, which the loop needs to deduce the
    // list. Each bad file is tried both ways, since an open for tags must refuse it too.
    for (const hostapi::MediaInfo* asked : {&request, static_cast<const hostapi::MediaInfo*>(nullptr)}) {
      SCOPED_TRACE(std::string(c.name) + (asked != nullptr ? ", to play" : ", for tags"));
      TestHostFile host_file(c.file);
      void* decoder = &decoder;
      EXPECT_EQ(ModuleCalls::Open(module_, asked, host_file.file(), nullptr, &decoder), 0u);
      EXPECT_EQ(decoder, nullptr);
      // The decoder may have taken a reference before it found the fault; it must have given it
      // back by the time Open returns.
      EXPECT_EQ(host_file.references(), 1u);
    }
  }
  void* decoder = &decoder;
  EXPECT_EQ(ModuleCalls::Open(module_, &request, nullptr, nullptr, &decoder), 0u);
  EXPECT_EQ(decoder, nullptr);
  TestHostFile host_file(valid);
  // Without a place for the decoder, nobody could ever release it, so Open must fail and keep no
  // reference to the file.
  EXPECT_EQ(ModuleCalls::Open(module_, &request, host_file.file(), nullptr, nullptr), 0u);
  EXPECT_EQ(host_file.references(), 1u);
}

// Each read and each move of a play with seeks broken in turn: the decoder
// delivers fewer frames or lands earlier, never other samples, and gives
// every reference back.
TEST_F(Module2Host, FaultsOfTheHostsFileCostFramesNeverSamples) {
  enum class Fault { kFailRead, kShortenRead, kFailSeek, kRefusePastTheEnd, kShrink };
  for (const test::PlayCase& c : test::PlayCases()) {
    const Bytes file = test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes * 40, 10));
    const Bytes expected = test::RenderedDirectly(file);
    const std::uint32_t frame_bytes = FrameBytes(c);
    const std::uint64_t frames = expected.size() / frame_bytes;
    for (const Fault fault : {Fault::kFailRead, Fault::kShortenRead, Fault::kFailSeek,
                              Fault::kRefusePastTheEnd, Fault::kShrink}) {
      // The number says which call the fault strikes, so that successive rounds break the opening,
      // the first render and the later seeks at different points.
      for (int number = 1; number <= 12; ++number) {
        SCOPED_TRACE(std::string(c.name) + ", fault " + std::to_string(static_cast<int>(fault)) +
                     " at call " + std::to_string(number));
        TestHostFile host_file(file);
        if (fault == Fault::kFailRead) host_file.FailRead(number);
        if (fault == Fault::kShortenRead) host_file.ShortenRead(number);
        if (fault == Fault::kFailSeek) host_file.FailSeek(number);
        if (fault == Fault::kRefusePastTheEnd) host_file.RefusePastTheEnd();
        // The file is cut to a third of its size while in use, so positions that were valid at
        // Open can lie past its end.
        if (fault == Fault::kShrink) host_file.ShrinkAfter(number, file.size() / 3);
        const hostapi::MediaInfo request = test::PlaybackRequest();
        void* decoder = nullptr;
        // A fault that strikes while the file is being opened may make Open fail. That is accepted
        // as long as no decoder and no reference is left behind.
        if (ModuleCalls::Open(module_, &request, host_file.file(), nullptr, &decoder) == 0) {
          EXPECT_EQ(decoder, nullptr);
          EXPECT_EQ(host_file.references(), 1u);
          continue;
        }
        // The counts returned by the calls below are deliberately not compared: a fault may cost
        // frames. The listener checks that whatever arrives matches the stream from the reported
        // position.
        Listener listener(decoder, expected, frame_bytes);
        listener.Render(70000);
        // The route goes forward past the middle, back to a fifth, to the very end, to the last
        // three frames and back near the start, so a fault can meet seeks in both directions.
        listener.Seek(frames / 2 + 1);
        listener.Render(4096);
        listener.Seek(frames / 5);
        listener.Render(70000);
        listener.Seek(frames);
        listener.Render(100);
        listener.Seek(frames - 3);
        listener.Render(100);
        listener.Seek(7);
        listener.Render(70000);
        // A second render without a seek checks that the position stays right after the one
        // before, even if that came short.
        listener.Render(70000);
        EXPECT_EQ(DecoderCalls::Release(decoder), 0u);
        EXPECT_EQ(host_file.references(), 1u);
        EXPECT_EQ(host_file.misuses(), 0);
      }
    }
  }
}

// Calls on one decoder never overlap but come from different threads; other
// decoders play at the same time.
TEST_F(Module2Host, DecodersPlayFromOtherThreadsAndSideBySide) {
  const test::PlayCase& c = test::PlayCases()[3];
  const Bytes file = test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes * 20, 12));
  const Bytes expected = test::RenderedDirectly(file);
  const hostapi::MediaInfo request = test::PlaybackRequest();
  std::vector<std::thread> players;
  // Sized before any thread starts: each thread writes through a reference to its element, which
  // growth of the vector would invalidate.
  std::vector<Bytes> played(4);
  std::vector<TestHostFile*> files;
  // The files must outlive the decoders that use them from other threads; they are deleted at the
  // end, after all the threads have been joined.
  for (std::size_t i = 0; i < played.size(); ++i) files.push_back(new TestHostFile(file));
  for (std::size_t i = 0; i < played.size(); ++i) {
    void* decoder = OpenDecoder(*files[i], &request);
    ASSERT_NE(decoder, nullptr);
    // The decoder pointer is captured by value because the variable ends with this round of the
    // loop, while the output is a reference into the vector.
    players.emplace_back([decoder, &out = played[i]] {
      DecoderCalls::Seek(decoder, 0, hostapi::kSeekToTheSample);
      out = PlayToTheEnd(decoder, 2).bytes;
      // The host seeks and renders again from its main thread afterwards.
    });
    // Joining before the second thread starts keeps the calls on this decoder apart and makes the
    // first thread's work visible to the next. The listening threads of earlier decoders may still
    // be running, and that is where decoders overlap.
    players.back().join();
    players.back() = std::thread([decoder, &expected] {
      Listener listener(decoder, expected, 2);
      // Frames have two bytes, so a quarter of the byte count is the middle frame: 8000 bytes are
      // 4000 frames, and the seek goes to 2001.
      listener.Seek(expected.size() / 4 + 1);
      listener.Render(4096);
      // The decoder is released on the thread that used it last, so the file's count is settled
      // once the join below returns.
      EXPECT_EQ(DecoderCalls::Release(decoder), 0u);
    });
  }
  for (std::thread& player : players) player.join();
  for (std::size_t i = 0; i < played.size(); ++i) {
    EXPECT_TRUE(played[i] == expected) << "decoder " << i;
    EXPECT_EQ(files[i]->references(), 1u);
    delete files[i];
  }
}

// A host may drop its own reference to the file right after Open: the
// decoder's keeps the file alive until the decoder goes.
TEST_F(Module2Host, TheDecodersReferenceKeepsTheFile) {
  const test::PlayCase& c = test::PlayCases()[0];
  const Bytes file = test::MakeStream(c.flags, c.sample_rate, test::SeededBytes(c.data_bytes, 13));
  TestHostFile host_file(file);
  const hostapi::MediaInfo request = test::PlaybackRequest();
  void* decoder = OpenDecoder(host_file, &request);
  ASSERT_NE(decoder, nullptr);
  // Gives up the host's own reference, which takes the count from 2 to the decoder's 1. The object
  // itself is a local of this test, so it can still be asked for its counts afterwards.
  test::ObjectCalls::Release(host_file.file());
  EXPECT_EQ(host_file.references(), 1u);
  // The whole stream is played after the host let go, so reads made long after Open depend on the
  // decoder's reference.
  EXPECT_TRUE(PlayToTheEnd(decoder, 1).bytes == test::RenderedDirectly(file));
  EXPECT_EQ(DecoderCalls::Release(decoder), 0u);
  // Exactly 0 shows that the decoder released the file once, neither keeping its reference nor
  // giving back one it did not own.
  EXPECT_EQ(host_file.references(), 0u);
  EXPECT_EQ(host_file.misuses(), 0);
}

}  // namespace
}  // namespace opx
