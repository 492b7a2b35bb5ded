// The splitter while it streams: seeking to the start while running and while stopped,
// switching the MPEG splitter's audio stream, a graph whose video branch holds back a long
// lookahead while its audio branch waits for the video (the way the mux interleaves), and a
// stop while downstream blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/kernel/WString.h"
#include "tests/components/splitter/SplitterTestSupport.h"
#include "tests/platform/support/ComScope.h"
#include "tests/platform/support/Waiting.h"
#include "tests/support/TempFolder.h"

namespace {

using componenttest::CountingSink;
using componenttest::SampleRecord;
using componenttest::TestGraph;

constexpr int kEndTimeoutMs = 60000;

class SplitterStreamingTest : public ::testing::Test {
 protected:
  std::string Fixture(const char* name) { return std::string(ORX_FIXTURES_DIR) + "/" + name; }

  ComScope com_;
  componenttest::RegisteredPlugins plugins_{splittertest::AllPlugins()};
  TempFolder temp_;
};

std::vector<uint64_t> Hashes(const std::vector<SampleRecord>& samples) {
  std::vector<uint64_t> hashes;
  for (const auto& s : samples) hashes.push_back(s.hash);
  return hashes;
}

// Seeking to 0 while running: the gate holds the video pin after a few samples, the seek
// flushes (which lets go of the gate), and the new segment delivers the whole clip again.
TEST_F(SplitterStreamingTest, SeekToStartWhileRunningDeliversTheClipAgain) {
  for (const auto& [file, splitter] : {std::pair{"mp4_h264_aac_1280x720.mp4", splittertest::kMp4},
                                       std::pair{"mkv_mpeg4_2audio_srt_720x576.mkv", splittertest::kMatroska},
                                       std::pair{"ts_mpeg2_mp2_720x576.ts", splittertest::kMpeg}}) {
    SCOPED_TRACE(file);
    const std::string path = Fixture(file);
    const std::map<int, long> probed = splittertest::ProbePacketCounts(path);
    TestGraph graph;
    splittertest::SinkedSource source;
    ASSERT_TRUE(splittertest::AddSourceWithSinks(graph, splitter, path, source));
    CountingSink& video = *source.sinks[0];
    std::atomic<bool> holding{false};
    video.SetGate([&](CountingSink& sink, const SampleRecord&) {
      if (sink.Count() == 5 && !holding.exchange(true)) sink.Hold([] { return false; });
    });

    LONGLONG duration = 0;
    ASSERT_EQ(graph.Seeking()->GetDuration(&duration), S_OK);
    EXPECT_NEAR(double(duration), 2e7, 2e6);

    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }, std::chrono::milliseconds(10000)));
    LONGLONG zero = 0;
    ASSERT_EQ(graph.Seeking()->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    ASSERT_EQ(graph.WaitForEnd(kEndTimeoutMs), TestGraph::End::Complete);

    for (size_t i = 0; i < source.sinks.size(); ++i) {
      SCOPED_TRACE("pin " + std::to_string(i));
      CountingSink& sink = *source.sinks[i];
      EXPECT_EQ(sink.Flushes(), 1);
      const std::vector<SampleRecord> samples = sink.Samples();
      EXPECT_EQ(long(samples.size()), probed.at(int(i)));
      ASSERT_FALSE(samples.empty());
      EXPECT_TRUE(samples.front().discontinuity);
      // A segment start still queued when the flush came is dropped with it; the new
      // segment's always arrives.
      ASSERT_FALSE(sink.Segments().empty());
      EXPECT_EQ(sink.Segments().back(), 0);
    }
    EXPECT_TRUE(source.sinks[0]->Samples().front().sync);
    EXPECT_LT(source.sinks[0]->Samples().front().start, 5000000);
  }
}

// Seeking to 0 while stopped, after a complete run: the next run delivers the same packets.
TEST_F(SplitterStreamingTest, SeekToStartWhileStoppedRepeatsTheRun) {
  const std::string path = Fixture("avi_mpeg4_mp3_640x480.avi");
  TestGraph graph;
  splittertest::SinkedSource source;
  ASSERT_TRUE(splittertest::AddSourceWithSinks(graph, splittertest::kAvi, path, source));
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_EQ(graph.WaitForEnd(kEndTimeoutMs), TestGraph::End::Complete);
  std::vector<std::vector<uint64_t>> first;
  for (CountingSink* sink : source.sinks) first.push_back(Hashes(sink->Samples()));

  ASSERT_EQ(graph.Stop(), S_OK);
  LONGLONG zero = 0;
  ASSERT_EQ(graph.Seeking()->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  for (CountingSink* sink : source.sinks) sink->ClearRecords();
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_EQ(graph.WaitForEnd(kEndTimeoutMs), TestGraph::End::Complete);
  for (size_t i = 0; i < source.sinks.size(); ++i) EXPECT_EQ(Hashes(source.sinks[i]->Samples()), first[i]);
}

// The MPEG splitter has one audio pin for two audio streams; IAMStreamSelect chooses which
// one it carries, and a stream of another codec announces its type on its first sample.
TEST_F(SplitterStreamingTest, StreamSelectionSwitchesTheAudioPin) {
  const std::string clip = (temp_.Path() / "two_audio.mpg").string();
  std::string log;
  ASSERT_TRUE(splittertest::MakeClip({"-f",     "lavfi", "-i",     "testsrc2=size=160x120:rate=25:duration=2",
                                      "-f",     "lavfi", "-i",     "sine=frequency=440:sample_rate=48000:duration=2",
                                      "-f",     "lavfi", "-i",     "sine=frequency=880:sample_rate=48000:duration=2",
                                      "-map",   "0:v",   "-map",   "1:a",
                                      "-map",   "2:a",   "-c:v",   "mpeg1video",
                                      "-c:a:0", "mp2",   "-c:a:1", "ac3",
                                      "-f",     "mpeg"},
                                     clip, log))
      << log;
  const std::map<int, long> probed = splittertest::ProbePacketCounts(clip);
  ASSERT_EQ(probed.size(), 3u);

  TestGraph graph;
  splittertest::SinkedSource source;
  ASSERT_TRUE(splittertest::AddSourceWithSinks(graph, splittertest::kMpeg, clip, source));
  ASSERT_EQ(source.pins.size(), 2u);  // one video pin, one audio pin
  ComPtr<IAMStreamSelect> select = source.splitter.As<IAMStreamSelect>();
  ASSERT_TRUE(select);
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  ASSERT_EQ(count, 3u);
  std::vector<LONG> audioStreams;
  for (LONG i = 0; i < LONG(count); ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    DWORD flags = 0, group = 0;
    WCHAR* name = nullptr;
    ASSERT_EQ(select->Info(i, &type, &flags, nullptr, &group, &name, nullptr, nullptr), S_OK);
    if (type->majortype == MEDIATYPE_Audio) {
      audioStreams.push_back(i);
      EXPECT_EQ(group, 1u);
      EXPECT_EQ((flags & AMSTREAMSELECTINFO_ENABLED) != 0, audioStreams.size() == 1);
    }
    DeleteMediaType(type);
    CoTaskMemFree(name);
  }
  ASSERT_EQ(audioStreams.size(), 2u);

  CountingSink& audio = *source.sinks[1];
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_EQ(graph.WaitForEnd(kEndTimeoutMs), TestGraph::End::Complete);
  const std::vector<SampleRecord> first = audio.Samples();
  EXPECT_EQ(long(first.size()), probed.at(1));
  EXPECT_FALSE(first.front().typeChanged);

  ASSERT_EQ(graph.Stop(), S_OK);
  ASSERT_EQ(select->Enable(audioStreams[1], AMSTREAMSELECTENABLE_ENABLE), S_OK);
  EXPECT_EQ(componenttest::FirstMediaType(source.pins[1].Get()).subtype, FourccSubtype(0x2000));
  audio.ClearRecords();
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_EQ(graph.WaitForEnd(kEndTimeoutMs), TestGraph::End::Complete);
  const std::vector<SampleRecord> second = audio.Samples();
  EXPECT_EQ(long(second.size()), probed.at(2));
  ASSERT_FALSE(second.empty());
  EXPECT_TRUE(second.front().typeChanged);  // AC-3 on a pin connected for MPEG audio
  EXPECT_NE(Hashes(second), Hashes(first));
}

// 60 s at 10 frames a second: the video branch keeps 100 frames (10 s) before it releases
// any, and the audio sink takes a sample only once released video has reached its time
// (as the mux does). The splitter must read 10 s ahead on the video while the audio pin is
// blocked and its queue is beyond its limit; a reader that waited on the full audio queue
// would never get the video that releases it.
TEST_F(SplitterStreamingTest, LongVideoLookaheadWithBlockedAudioCompletes) {
  const std::string clip = (temp_.Path() / "long.mkv").string();
  std::string log;
  ASSERT_TRUE(splittertest::MakeClip(
      {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=60", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "mpeg4", "-q:v", "12", "-c:a", "mp2", "-b:a", "64k"},
      clip, log))
      << log;
  const std::map<int, long> probed = splittertest::ProbePacketCounts(clip);

  TestGraph graph;
  splittertest::SinkedSource source;
  ASSERT_TRUE(splittertest::AddSourceWithSinks(graph, splittertest::kMatroska, clip, source));
  ASSERT_EQ(source.sinks.size(), 2u);
  CountingSink& video = *source.sinks[0];
  CountingSink& audio = *source.sinks[1];

  constexpr size_t kLookahead = 100;
  std::mutex held;
  std::vector<REFERENCE_TIME> heldTimes;  // times of frames received, oldest first
  std::atomic<REFERENCE_TIME> released{INT64_MIN};
  video.SetGate([&](CountingSink&, const SampleRecord& s) {
    std::lock_guard<std::mutex> hold(held);
    heldTimes.push_back(s.start);
    if (heldTimes.size() > kLookahead) released = heldTimes[heldTimes.size() - 1 - kLookahead];
    audio.Poke();
  });
  audio.SetGate([&](CountingSink& sink, const SampleRecord& s) {
    sink.Hold([&] { return video.EndOfStreams() > 0 || s.start <= released.load() + 5000000; });
  });
  std::thread poker([&] {  // video's end of stream releases the audio gate too
    while (!video.WaitForEndOfStream(20)) audio.Poke();
    audio.Poke();
  });
  ASSERT_EQ(graph.Run(), S_OK);
  const TestGraph::End end = graph.WaitForEnd(kEndTimeoutMs);
  graph.Stop();
  poker.join();
  ASSERT_EQ(end, TestGraph::End::Complete);
  EXPECT_EQ(long(video.Count()), probed.at(0));
  EXPECT_EQ(long(audio.Count()), probed.at(1));
}

// A stop while a sink holds a sample in Receive: the graph stops the sink first, which lets
// go, and the splitter's stop then ends its threads at once.
TEST_F(SplitterStreamingTest, StopWhileDownstreamBlocksEndsPromptly) {
  TestGraph graph;
  splittertest::SinkedSource source;
  ASSERT_TRUE(
      splittertest::AddSourceWithSinks(graph, splittertest::kMp4, Fixture("mp4_h264_aac_1280x720.mp4"), source));
  for (CountingSink* sink : source.sinks)
    sink->SetGate([](CountingSink& s, const SampleRecord&) { s.Hold([] { return false; }); });
  ASSERT_EQ(graph.Run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // everything queued, sinks blocked
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
