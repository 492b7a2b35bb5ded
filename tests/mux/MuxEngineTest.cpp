// The mux engine with real threads: one producer thread per stream, the engine's writer
// thread, and a recording sink. Every wait has a time-out, so a fault fails instead of
// hanging; the fixture stops the engine (which releases blocked producers) before joining.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "mux/CMux.h"
#include "tests/mux/MuxTestTypes.h"
#include "tests/mux/RecordingSink.h"
#include "tests/support/DiagRecorder.h"
#include "tools/orxinfo/OrxReader.h"

using namespace muxtest;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kFrame = 400000;

struct Put {
  int64_t time;
  bool eos = false;
};

// Payload of a test sample: its stream and time, padded to a length that varies.
std::vector<uint8_t> PayloadOf(int stream, int64_t time) {
  std::vector<uint8_t> b(9 + size_t(time / 100000 % 7 + 7) % 7, 0x5A);
  b[0] = uint8_t(stream);
  for (int i = 0; i < 8; ++i) b[size_t(1 + i)] = uint8_t(uint64_t(time) >> (8 * i));
  return b;
}

// Polls `done` until it holds or the time-out passes.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds timeout = 10s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class MuxEngine : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mux_) mux_->StopWriting();  // releases any producer still waiting for a packet
    for (auto& t : producers_) t.join();
  }

  void Create(const std::vector<MuxStreamDesc>& streams, const std::vector<bool>& active) {
    mux_.reset(CreateMux());
    ASSERT_TRUE(mux_);
    mux_->SetNotify(&sink_);
    for (size_t i = 0; i < streams.size(); ++i) {
      ASSERT_EQ(mux_->AddStream(&streams[i], nullptr), int32_t(i));
      mux_->EnableStream(int32_t(i), active[i] ? 1 : 0);
    }
  }

  // A producer thread that puts the samples of one stream in order.
  void Produce(int stream, std::vector<Put> puts) {
    auto& done = done_[size_t(stream)];
    auto& refused = refused_[size_t(stream)];
    producers_.emplace_back([this, stream, puts = std::move(puts), &done, &refused] {
      for (const Put& p : puts) {
        MuxResult r;
        if (p.eos) {
          r = mux_->PutEndOfStream(stream);
        } else {
          r = PutPayload(stream, PayloadOf(stream, p.time), p.time, p.time % (2 * kFrame) == 0);
        }
        if (r == MuxResult::Refused) ++refused;
        ++done;
      }
    });
  }

  // Puts a sample through PutSample, or in held mode through PutHeldSample as a heap block
  // that the release deletes (after scribbling over it): a write from a released buffer
  // shows in the payload check, a second release in `outstanding_`.
  MuxResult PutPayload(int stream, std::vector<uint8_t> bytes, int64_t time, uint8_t sync) {
    if (!held_) return mux_->PutSample(stream, bytes.data(), int32_t(bytes.size()), time, sync, 0);
    struct Held {
      std::vector<uint8_t> bytes;
      std::atomic<int>* outstanding;
    };
    auto* h = new Held{std::move(bytes), &outstanding_};
    ++outstanding_;
    const MuxHeldBuffer hold{h, [](void* owner) {
                               auto* held = static_cast<Held*>(owner);
                               std::fill(held->bytes.begin(), held->bytes.end(), uint8_t(0xEE));
                               --*held->outstanding;
                               delete held;
                             }};
    return mux_->PutHeldSample(stream, h->bytes.data(), int32_t(h->bytes.size()), time, sync, 0, hold);
  }

  OrxFile File() { return ReadOrxFile(OrxMemorySource(sink_.Image())); }

  std::vector<std::pair<uint16_t, int64_t>> Order() {
    std::vector<std::pair<uint16_t, int64_t>> out;
    for (const auto& p : File().packets) out.emplace_back(p.stream, p.time);
    return out;
  }

  RecordingSink sink_;
  std::unique_ptr<CMux> mux_;
  std::vector<std::thread> producers_;
  std::array<std::atomic<int>, 2> done_{};
  std::array<std::atomic<int>, 2> refused_{};
  bool held_ = false;                // PutHeldSample instead of PutSample
  std::atomic<int> outstanding_{0};  // held buffers the engine has not given back
};

std::vector<Put> Times(std::initializer_list<int64_t> times, bool eos) {
  std::vector<Put> puts;
  for (int64_t t : times) puts.push_back({t});
  if (eos) puts.push_back({0, true});
  return puts;
}

std::vector<Put> Frames(int count, bool eos) {
  std::vector<Put> puts;
  for (int i = 0; i < count; ++i) puts.push_back({i * kFrame});
  if (eos) puts.push_back({0, true});
  return puts;
}

enum class Ending {
  Natural,           // every stream ends; the writer finishes on its own
  StopWhenWritten,   // StopWriting once `written` packets are in the file
  StopWhenBlocked,   // StopWriting once stream 0's producer waits for a packet
  FlushWhenBlocked,  // BeginStreamFlush(0) then, once released, EndStreamFlush and StopWriting
};

struct InterleaveCase {
  const char* what;
  std::vector<bool> active;
  std::vector<std::vector<Put>> puts;  // per stream
  Ending ending;
  size_t written;  // StopWhenWritten
  std::vector<std::pair<uint16_t, int64_t>> expected;
  std::array<int, 2> refusals;
};

}  // namespace

TEST_F(MuxEngine, InterleavingCases) {
  const std::vector<InterleaveCase> cases = {
      {"equal keys: the lower index first; audio stamped t competes as t - 100 ms",
       {true, true},
       {Times({0, kFrame}, true), Times({1000000, 1000000 + kFrame}, true)},
       Ending::Natural,
       0,
       {{0, 0}, {1, 1000000}, {0, kFrame}, {1, 1000000 + kFrame}},
       {0, 0}},
      {"the audio bias orders audio at 105 ms before video at 50 ms",
       {true, true},
       {Times({0, 500000, 1000000}, true), Times({0, 1050000}, true)},
       Ending::Natural,
       0,
       {{1, 0}, {0, 0}, {1, 1050000}, {0, 500000}, {0, 1000000}},
       {0, 0}},
      {"an early-ending stream lets the other one through",
       {true, true},
       {Frames(5, true), Times({0}, true)},
       Ending::Natural,
       0,
       {{1, 0}, {0, 0}, {0, kFrame}, {0, 2 * kFrame}, {0, 3 * kFrame}, {0, 4 * kFrame}},
       {0, 0}},
      {"one active stream: packets are written as they come",
       {true, false},
       {Frames(3, true), {}},
       Ending::Natural,
       0,
       {{0, 0}, {0, kFrame}, {0, 2 * kFrame}},
       {0, 0}},
      {"an active stream that never delivers: nothing written, the producer blocks after 20",
       {true, true},
       {Frames(25, false), {}},
       Ending::StopWhenBlocked,
       0,
       {},
       {5, 0}},
      {"StopWriting with queued packets: they are dropped, the file keeps what was written",
       {true, true},
       {Frames(5, false), Times({1000000}, false)},
       Ending::StopWhenWritten,
       2,
       {{0, 0}, {1, 1000000}},
       {0, 0}},
      {"BeginStreamFlush releases a blocked producer; samples during the flush are refused",
       {true, true},
       {Frames(25, false), {}},
       Ending::FlushWhenBlocked,
       0,
       {},
       {5, 0}},
  };
  for (const bool held : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(held ? "held samples" : "copied samples");
      held_ = held;
      sink_.Reset();
      done_[0] = done_[1] = 0;
      refused_[0] = refused_[1] = 0;
      Create({H264Desc(), VorbisDesc()}, c.active);
      ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
      for (int s = 0; s < 2; ++s)
        if (!c.puts[size_t(s)].empty()) Produce(s, c.puts[size_t(s)]);

      switch (c.ending) {
        case Ending::Natural:
          ASSERT_TRUE(sink_.WaitForEnds(1)) << "the writer did not finish";
          break;
        case Ending::StopWhenWritten:
          ASSERT_TRUE(WaitUntil([&] { return done_[0] == 5 && done_[1] == 1; }));
          ASSERT_TRUE(WaitUntil([&] { return sink_.Writes().size() >= 4 + 2 * c.written; }));
          std::this_thread::sleep_for(50ms);  // nothing more may come: audio is empty
          mux_->StopWriting();
          break;
        case Ending::StopWhenBlocked:
        case Ending::FlushWhenBlocked:
          ASSERT_TRUE(WaitUntil([&] { return done_[0] == 20; }));
          std::this_thread::sleep_for(100ms);
          EXPECT_EQ(done_[0], 20) << "the producer must wait for a free packet";
          EXPECT_EQ(sink_.Writes().size(), 4u) << "only the head may be written";
          if (c.ending == Ending::StopWhenBlocked) {
            mux_->StopWriting();
          } else {
            mux_->BeginStreamFlush(0);
            ASSERT_TRUE(WaitUntil([&] { return done_[0] == 25; })) << "the flush did not release the producer";
            EXPECT_EQ(PutPayload(0, PayloadOf(0, 0), 0, 1), MuxResult::Refused);
            mux_->EndStreamFlush(0);
            EXPECT_EQ(PutPayload(1, PayloadOf(1, 0), 0, 1), MuxResult::Ok);
            mux_->StopWriting();
          }
          break;
      }
      for (auto& t : producers_) t.join();
      producers_.clear();
      EXPECT_TRUE(sink_.WaitForEnds(1));
      EXPECT_EQ(sink_.Ends(), 1);
      const OrxFile file = File();
      EXPECT_TRUE(file.Valid()) << (file.violations.empty() ? "" : file.violations[0].message);
      EXPECT_EQ(Order(), c.expected);
      EXPECT_EQ(refused_[0], c.refusals[0]);
      EXPECT_EQ(refused_[1], c.refusals[1]);
      // Every written payload is the sample that was put, byte for byte.
      const auto image = sink_.Image();
      for (const auto& p : file.packets) {
        const auto want = PayloadOf(p.stream, p.time);
        ASSERT_EQ(p.PayloadSize(), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), image.begin() + long(p.PayloadOffset())));
      }
      mux_->StopWriting();
      EXPECT_EQ(outstanding_, 0) << "every held buffer goes back once: written, dropped or refused";
      mux_.reset();
    }
}

// Many pools' worth of packets on both streams at once: producers wait for free packets
// and the writer for the stream it needs, over and over, and the file still holds every
// packet in key order (audio 100 ms early), each payload the one that was put; held
// samples make the same file as copied ones and all go back.
TEST_F(MuxEngine, LongRunsThroughFullPoolsKeepTheKeyOrder) {
  constexpr int kVideo = 150;  // 7.5 pools of 20
  constexpr int64_t kAudioStep = 213333;
  std::vector<Put> audio;
  for (int64_t t = 0; t < kVideo * kFrame; t += kAudioStep) audio.push_back({t});
  audio.push_back({0, true});
  std::vector<std::pair<uint16_t, int64_t>> expected;
  for (size_t v = 0, a = 0; v < kVideo || a + 1 < audio.size();) {
    const bool video = a + 1 >= audio.size() || (v < kVideo && int64_t(v) * kFrame <= audio[a].time - 1000000);
    if (video)
      expected.emplace_back(0, int64_t(v++) * kFrame);
    else
      expected.emplace_back(1, audio[a++].time);
  }
  std::vector<uint8_t> copiedImage;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held samples" : "copied samples");
    held_ = held;
    sink_.Reset();
    Create({H264Desc(), VorbisDesc()}, {true, true});
    ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
    Produce(0, Frames(kVideo, true));
    Produce(1, audio);
    ASSERT_TRUE(sink_.WaitForEnds(1)) << "the writer did not finish";
    for (auto& t : producers_) t.join();
    producers_.clear();
    const OrxFile file = File();
    EXPECT_TRUE(file.Valid()) << (file.violations.empty() ? "" : file.violations[0].message);
    EXPECT_EQ(Order(), expected);
    const auto image = sink_.Image();
    for (const auto& p : file.packets) {
      const auto want = PayloadOf(p.stream, p.time);
      ASSERT_EQ(p.PayloadSize(), want.size());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), image.begin() + long(p.PayloadOffset())));
    }
    EXPECT_EQ(outstanding_, 0) << "every written buffer goes back";
    if (!held)
      copiedImage = image;
    else
      EXPECT_TRUE(image == copiedImage) << "held and copied samples make the same file";
    mux_->StopWriting();
    mux_.reset();
  }
}

// StopWriting without a run writes nothing; twice after a run adds nothing; OnMuxEnd once.
TEST_F(MuxEngine, StopWritingIsIdempotent) {
  Create({H264Desc()}, {true});
  EXPECT_EQ(mux_->StopWriting(), MuxResult::Ok);
  EXPECT_TRUE(sink_.Writes().empty());
  ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
  EXPECT_EQ(mux_->StopWriting(), MuxResult::Ok);
  const size_t writes = sink_.Writes().size();
  EXPECT_EQ(mux_->StopWriting(), MuxResult::Ok);
  EXPECT_EQ(sink_.Writes().size(), writes);
  EXPECT_EQ(sink_.Ends(), 1);
  EXPECT_TRUE(File().Valid());
}

// An active stream of kind 0 cannot be prepared: StartWriting fails, saying which stream
// and why, no thread, no bytes; once described properly the same engine starts.
TEST_F(MuxEngine, StartFailsForAStreamThatIsNeitherVideoNorAudio) {
  Create({MuxStreamDesc{}, VorbisDesc()}, {true, true});
  DiagRecorder diag;
  EXPECT_EQ(mux_->StartWriting(), MuxResult::Failed);
  EXPECT_EQ(
      1u,
      diag.Matching({"error: mux engine: StartWriting: stream 0 has kind 0, neither video (1) nor audio (2)"}).size())
      << diag.Dump();
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(sink_.Writes().empty());
  const MuxStreamDesc video = H264Desc();
  ASSERT_EQ(mux_->SetStreamDesc(0, &video), MuxResult::Ok);
  EXPECT_EQ(mux_->StartWriting(), MuxResult::Ok);
  EXPECT_EQ(mux_->StopWriting(), MuxResult::Ok);
  EXPECT_TRUE(File().Valid());
}

// Bad indexes and arguments answer −1 from every per-stream operation.
TEST_F(MuxEngine, BadIndexesAndArguments) {
  Create({H264Desc()}, {true});
  const uint8_t b[1] = {};
  MuxStreamDesc d;
  int32_t words[2];
  for (int32_t index : {-1, 1, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(mux_->GetStreamUserData(index, words), MuxResult::BadArgument);
    EXPECT_EQ(mux_->GetStreamDesc(index, &d), MuxResult::BadArgument);
    EXPECT_EQ(mux_->SetStreamDesc(index, &d), MuxResult::BadArgument);
    EXPECT_EQ(mux_->PutSample(index, b, 1, 0, 0, 0), MuxResult::BadArgument);
    EXPECT_EQ(mux_->PutEndOfStream(index), MuxResult::BadArgument);
    EXPECT_EQ(mux_->BeginStreamFlush(index), MuxResult::BadArgument);
    EXPECT_EQ(mux_->EndStreamFlush(index), MuxResult::BadArgument);
    EXPECT_EQ(mux_->EnableStream(index, 1), MuxResult::BadArgument);
    EXPECT_EQ(mux_->RemoveStream(index), MuxResult::Ok);  // ignored
  }
  EXPECT_EQ(mux_->GetStreamUserData(0, nullptr), MuxResult::BadArgument);
  EXPECT_EQ(mux_->GetStreamDesc(0, nullptr), MuxResult::BadArgument);
  EXPECT_EQ(mux_->SetStreamDesc(0, nullptr), MuxResult::BadArgument);
  EXPECT_EQ(mux_->AddStream(nullptr, nullptr), -1);
  EXPECT_EQ(mux_->PutSample(0, b, -1, 0, 0, 0), MuxResult::BadArgument);       // negative length
  EXPECT_EQ(mux_->PutSample(0, nullptr, 5, 0, 0, 0), MuxResult::BadArgument);  // no data
  EXPECT_EQ(mux_->GetStreamCount(), 1);
}

// Descriptions are copied in and out with their private data; user words are set only by
// AddStream; a never-started stream refuses samples instead of blocking.
TEST_F(MuxEngine, DescriptionsAndUserWords) {
  mux_.reset(CreateMux());
  MuxStreamDesc in = H264Desc();
  in.privateData = {1, 2, 3};
  const int32_t user[2] = {7, 9};
  ASSERT_EQ(mux_->AddStream(&in, user), 0);
  ASSERT_EQ(mux_->AddStream(&in, nullptr), 1);
  int32_t words[2];
  ASSERT_EQ(mux_->GetStreamUserData(0, words), MuxResult::Ok);
  EXPECT_EQ(words[0], 7);
  EXPECT_EQ(words[1], 9);
  ASSERT_EQ(mux_->GetStreamUserData(1, words), MuxResult::Ok);
  EXPECT_EQ(words[0], -1);
  MuxStreamDesc out;
  ASSERT_EQ(mux_->GetStreamDesc(0, &out), MuxResult::Ok);
  EXPECT_EQ(out.privateData, in.privateData);
  EXPECT_EQ(out.words, in.words);
  EXPECT_EQ(out.subtype, in.subtype);
  const MuxStreamDesc audio = VorbisDesc();
  ASSERT_EQ(mux_->SetStreamDesc(0, &audio), MuxResult::Ok);
  ASSERT_EQ(mux_->GetStreamDesc(0, &out), MuxResult::Ok);
  EXPECT_EQ(out.kind, kMuxKindAudio);
  EXPECT_TRUE(out.privateData.empty());
  ASSERT_EQ(mux_->GetStreamUserData(0, words), MuxResult::Ok);
  EXPECT_EQ(words[0], 7);  // SetStreamDesc keeps the user words
  const uint8_t b[1] = {};
  EXPECT_EQ(mux_->PutSample(1, b, 1, 0, 0, 0), MuxResult::Refused);  // pool never prepared
  EXPECT_EQ(mux_->RemoveStream(0), MuxResult::Ok);
  EXPECT_EQ(mux_->GetStreamCount(), 1);
}

// A sample larger than the packet buffers (16 bytes for 8 Hz mono audio) grows its packet
// and arrives intact; samples without a start time take the previous sample's time.
TEST_F(MuxEngine, LargeSamplesAndSamplesWithoutTime) {
  Create({VorbisDesc(8, 1, 0), H264Desc()}, {true, true});
  ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
  std::vector<uint8_t> big(300000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  ASSERT_EQ(mux_->PutSample(0, big.data(), int32_t(big.size()), 0, 1, 0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutSample(0, big.data(), 5, 1000000, 1, 0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutSample(0, big.data(), 5, kMuxNoTime, 1, 0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutEndOfStream(0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutSample(1, big.data(), 3, kMuxNoTime, 1, 0), MuxResult::Ok);  // first sample: time 0
  ASSERT_EQ(mux_->PutEndOfStream(1), MuxResult::Ok);
  ASSERT_TRUE(sink_.WaitForEnds(1));
  const OrxFile file = File();
  ASSERT_TRUE(file.Valid());
  EXPECT_EQ(Order(), (std::vector<std::pair<uint16_t, int64_t>>{{0, 0}, {0, 1000000}, {0, 1000000}, {1, 0}}));
  const auto image = sink_.Image();
  EXPECT_TRUE(std::equal(big.begin(), big.end(), image.begin() + long(file.packets[0].PayloadOffset())));
}

// Writes the sink fails do not stop the engine: the first is named with its offset and
// length, the rest are counted when the file is finished.
TEST_F(MuxEngine, FailedWritesAreNamedOnceAndCounted) {
  Create({H264Desc()}, {true});
  sink_.SetAnswer(-1);
  DiagRecorder diag;
  ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
  const auto b = PayloadOf(0, 0);
  ASSERT_EQ(mux_->PutSample(0, b.data(), int32_t(b.size()), 0, 1, 0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutEndOfStream(0), MuxResult::Ok);
  ASSERT_TRUE(sink_.WaitForEnds(1));
  const size_t writes = sink_.Writes().size();
  ASSERT_GT(writes, 2u);
  EXPECT_EQ(
      1u,
      diag.Matching({"error: mux engine: writing ", " bytes at file offset 0 failed (the sink answered -1)"}).size())
      << diag.Dump();
  EXPECT_EQ(
      1u, diag.Matching({"error: mux engine: " + std::to_string(writes) + " writes of this file failed in all"}).size())
      << diag.Dump();
  EXPECT_EQ(2u, diag.Lines().size()) << diag.Dump();
}

// StartWriting during a run lets that run finish its file first, then starts a new one
// from offset 0; the engine runs again and again on the same streams.
TEST_F(MuxEngine, RestartFinishesTheRunningFileFirst) {
  Create({H264Desc()}, {true});
  ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
  const uint8_t b[4] = {1, 2, 3, 4};
  ASSERT_EQ(mux_->PutSample(0, b, 4, 0, 1, 0), MuxResult::Ok);
  ASSERT_TRUE(sink_.WaitForWrites(5));  // head (3) and the packet (2)
  ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
  EXPECT_EQ(sink_.Ends(), 1);
  // The first run: head 3, packet 2, index 2 (head and one entry), rewrite 3.
  const size_t firstRun = 10;
  ASSERT_TRUE(sink_.WaitForWrites(firstRun + 1));
  EXPECT_EQ(sink_.Writes()[firstRun].offset, 0u);
  ASSERT_EQ(mux_->PutSample(0, b, 2, 5, 1, 0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutEndOfStream(0), MuxResult::Ok);
  ASSERT_TRUE(sink_.WaitForEnds(2));
  EXPECT_EQ(Order(), (std::vector<std::pair<uint16_t, int64_t>>{{0, 5}}));
}

// Destroying an engine whose writer still runs stops the writer first (the file is
// finished, OnMuxEnd called once) and frees nothing under it.
TEST_F(MuxEngine, DestroyingARunningEngine) {
  Create({H264Desc(), VorbisDesc()}, {true, true});
  ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
  const uint8_t b[4] = {};
  ASSERT_EQ(mux_->PutSample(0, b, 4, 0, 1, 0), MuxResult::Ok);
  mux_.reset();
  EXPECT_EQ(sink_.Ends(), 1);
  EXPECT_TRUE(File().Valid());
}

// Flushes of stream 0, over and over, while both producers write: the writer must never take
// a head that a flush removed after the writer looked at it (it crashed on the null packet).
// Stream 0's times are far below stream 1's, so that whenever it has a packet the writer is
// about to take it. A flush leaves the stream able to take the new segment's packets, so
// both streams still end and the run finishes. Bounded: 2 s of flushing.
TEST_F(MuxEngine, FlushesDuringWritingNeverLoseTheWriter) {
  Create({H264Desc(), VorbisDesc()}, {true, true});
  ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
  std::atomic<bool> stop{false};
  std::array<std::atomic<int>, 2> queued{};
  std::array<std::atomic<MuxResult>, 2> endResult{MuxResult::Failed, MuxResult::Failed};
  for (int s = 0; s < 2; ++s) {
    producers_.emplace_back([this, s, &stop, &queued, &endResult] {
      for (int64_t i = 0; !stop; ++i) {
        const int64_t time = s == 0 ? i : 100000000000 + i * 230000;
        const auto b = PayloadOf(s, time);
        if (mux_->PutSample(s, b.data(), int32_t(b.size()), time, 1, 0) == MuxResult::Ok) ++queued[size_t(s)];
      }
      // Each producer ends its own stream, so neither waits for a stream nobody feeds.
      endResult[size_t(s)] = mux_->PutEndOfStream(s);
    });
  }
  std::thread flusher([this] {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
      mux_->BeginStreamFlush(0);
      mux_->EndStreamFlush(0);
    }
  });
  flusher.join();
  stop = true;
  for (auto& t : producers_) t.join();
  producers_.clear();
  EXPECT_EQ(endResult[0], MuxResult::Ok) << "a flush must leave the stream open for new packets";
  EXPECT_EQ(endResult[1], MuxResult::Ok);
  ASSERT_TRUE(sink_.WaitForEnds(1)) << "both streams ended, yet the writer did not finish";
  const OrxFile file = File();
  EXPECT_TRUE(file.Valid()) << (file.violations.empty() ? "" : file.violations[0].message);
  EXPECT_GT(queued[0], 0);
  EXPECT_GT(queued[1], 0);
  const auto image = sink_.Image();
  for (const auto& p : file.packets) {
    const auto want = PayloadOf(p.stream, p.time);
    ASSERT_EQ(p.PayloadSize(), want.size());
    ASSERT_TRUE(std::equal(want.begin(), want.end(), image.begin() + long(p.PayloadOffset())));
  }
}

// After a flush the pool is open again: a producer that has filled its pool (the other
// stream holds back) waits for a free packet instead of being refused, and gets it once the
// other stream moves.
TEST_F(MuxEngine, AFlushLeavesThePoolOpenForTheNewSegment) {
  Create({H264Desc(), VorbisDesc()}, {true, true});
  ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
  ASSERT_EQ(mux_->BeginStreamFlush(0), MuxResult::Ok);
  ASSERT_EQ(mux_->EndStreamFlush(0), MuxResult::Ok);
  for (int i = 0; i < 20; ++i) {
    const auto b = PayloadOf(0, i * kFrame);
    ASSERT_EQ(mux_->PutSample(0, b.data(), int32_t(b.size()), i * kFrame, 1, 0), MuxResult::Ok) << i;
  }
  std::atomic<int32_t> twentyFirst{-2};
  producers_.emplace_back([this, &twentyFirst] {
    const auto b = PayloadOf(0, 20 * kFrame);
    twentyFirst = int32_t(mux_->PutSample(0, b.data(), int32_t(b.size()), 20 * kFrame, 1, 0));
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(twentyFirst, -2) << "the 21st packet must wait for a free one, not be refused";
  const auto a = PayloadOf(1, 0);
  ASSERT_EQ(mux_->PutSample(1, a.data(), int32_t(a.size()), 0, 1, 0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutEndOfStream(1), MuxResult::Ok);
  ASSERT_TRUE(WaitUntil([&] { return twentyFirst != -2; }));
  EXPECT_EQ(twentyFirst, 0);
  ASSERT_EQ(mux_->PutEndOfStream(0), MuxResult::Ok);
  ASSERT_TRUE(sink_.WaitForEnds(1));
  EXPECT_EQ(File().packets.size(), 22u);
}

// A flush ends the end of stream it follows (as in DirectShow): a stream that had ended
// takes part again with the new segment's packets, which are written.
TEST_F(MuxEngine, AFlushAfterTheEndOfAStreamTakesItsNewSegment) {
  Create({H264Desc(), VorbisDesc()}, {true, true});
  ASSERT_EQ(mux_->StartWriting(), MuxResult::Ok);
  const auto v0 = PayloadOf(0, 0);
  ASSERT_EQ(mux_->PutSample(0, v0.data(), int32_t(v0.size()), 0, 1, 0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutEndOfStream(0), MuxResult::Ok);
  for (int64_t t : {int64_t(0), 5 * kFrame}) {
    const auto a = PayloadOf(1, t);
    ASSERT_EQ(mux_->PutSample(1, a.data(), int32_t(a.size()), t, 1, 0), MuxResult::Ok);
  }
  // Audio at 5 frames is written only once stream 0 has ended.
  ASSERT_TRUE(WaitUntil([&] { return Order().size() == 3; }));
  ASSERT_EQ(mux_->BeginStreamFlush(0), MuxResult::Ok);
  ASSERT_EQ(mux_->EndStreamFlush(0), MuxResult::Ok);
  const auto v6 = PayloadOf(0, 6 * kFrame);
  ASSERT_EQ(mux_->PutSample(0, v6.data(), int32_t(v6.size()), 6 * kFrame, 1, 0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutEndOfStream(0), MuxResult::Ok);
  ASSERT_EQ(mux_->PutEndOfStream(1), MuxResult::Ok);
  ASSERT_TRUE(sink_.WaitForEnds(1));
  EXPECT_EQ(Order(), (std::vector<std::pair<uint16_t, int64_t>>{{1, 0}, {0, 0}, {1, 5 * kFrame}, {0, 6 * kFrame}}));
}
