// The VP8 encoder filter in a graph: its output and preview pins, and the settings record
// of slots 4 and 5, called through the raw vtable as the program and the mux call them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "components/vp8enc/CVp8EncoderFilter.h"
#include "platform/com/Com.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "tests/components/encoders/EncoderTestSupport.h"

using namespace enctest;

namespace {

// Runs synthetic YV12 pictures through a graph built around one encoder filter and checks the
// packets that come out. A test typically reads the settings record, changes a few fields, writes
// it back and only then encodes, because Encode builds its graph on the same filter object that
// received the record. Stream checks use packet times, sync flags and a decode, while the preview
// test drives its graph step by step to hold one branch. Times are in 100 ns units, so a frame of
// 400000 lasts 40 ms, or 25 pictures a second.
constexpr REFERENCE_TIME kFrame = 400000;
constexpr int kSlotGet = 4, kSlotSet = 5;

class Vp8EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    filter_ = CreateFilter<IBaseFilter>(&CVp8EncoderFilter::CreateInstance);
    ASSERT_TRUE(filter_);
    ASSERT_EQ(filter_->QueryInterface(IID_IVp8EncoderSettings, reinterpret_cast<void**>(settings_.GetAddressOf())),
              S_OK);
  }
  // Both interface pointers are released before CoUninitialize, so no COM object outlives the
  // library's initialised state.
  void TearDown() override {
    settings_.Reset();
    filter_.Reset();
    CoUninitialize();
  }

  // The record starts zeroed and the check is an EXPECT, since a googletest ASSERT cannot be used
  // in a function that returns a value.
  Vp8EncoderSettingsRecord Get() {
    Vp8EncoderSettingsRecord r{};
    EXPECT_EQ(CallSlot(settings_.Get(), kSlotGet, &r), S_OK);
    return r;
  }
  void Set(const Vp8EncoderSettingsRecord& r) { EXPECT_EQ(CallSlot(settings_.Get(), kSlotSet, &r), S_OK); }

  std::vector<Packet> Encode(int w, int h, int frames) {
    EncoderGraph graph(filter_, {Yv12Type(w, h, kFrame), Yv12Frames(w, h, frames, kFrame)}, u"VP8 Video");
    EXPECT_TRUE(graph.Built());
    EXPECT_EQ(graph.RunToEnd(), S_OK);
    return graph.Encoded();
  }

  ComPtr<IBaseFilter> filter_;
  // A second interface of the object in filter_, so what is set here governs the graphs built on
  // filter_.
  ComPtr<IVp8EncoderSettings> settings_;
};

TEST_F(Vp8EncoderTest, RecordRoundTripsThroughSlotsFourAndFiveAndSetsTheStream) {
  Vp8EncoderSettingsRecord r = Get();
  EXPECT_EQ(r.headerFlags, 0);
  EXPECT_EQ(r.speed, 1);
  // What the program's builder changes: bit rate, key-frame interval, speed.
  r.bitrateKbps = 250;
  r.keyFrameInterval = 10;
  r.speed = 2;
  Set(r);
  const Vp8EncoderSettingsRecord back = Get();
  // A byte comparison also covers the fields this test left at their defaults.
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);

  const std::vector<Packet> packets = Encode(96, 64, 40);
  ASSERT_EQ(packets.size(), 40u);
  std::vector<REFERENCE_TIME> keys;
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].start, REFERENCE_TIME(i) * kFrame);
    // The lowest bit of a VP8 frame's first byte is 0 for a key frame.
    EXPECT_EQ(packets[i].sync, (packets[i].data[0] & 1) == 0) << "sync point exactly on key frames";
    if (packets[i].sync) keys.push_back(packets[i].start);
  }
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), 0);
  // The end of the stream is added as a last boundary, so the stretch after the final key frame is
  // also held to 10 frames.
  keys.push_back(40 * kFrame);
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i] - keys[i - 1], 10 * kFrame);

  const DecodedVideo decoded = DecodeVideo("vp8", packets);
  EXPECT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.frames, 40);
  EXPECT_EQ(decoded.width, 96);
  EXPECT_EQ(decoded.height, 64);
}

TEST_F(Vp8EncoderTest, AverageBitRateIsWithinTenPercentOverTenSeconds) {
  Vp8EncoderSettingsRecord r = Get();
  r.bitrateKbps = 300;
  r.speed = 2;
  Set(r);
  const std::vector<Packet> packets = Encode(160, 120, 250);
  ASSERT_EQ(packets.size(), 250u);
  // 250 frames of 40 ms make the 10 seconds divided by here; the tolerance of 30000 is a tenth of
  // 300000 bit/s.
  EXPECT_NEAR(BitRate(packets, 10.0), 300000, 30000);
}

TEST_F(Vp8EncoderTest, OutOfRangeRecordIsClampedAndReported) {
  DiagLines diag;
  Vp8EncoderSettingsRecord r = Get();
  r.bitrateKbps = -5;
  r.minQuantizer = 70;
  r.maxQuantizer = 10;
  r.tokenPartitions = 9;
  r.keyFrameInterval = 0;
  r.headerFlags = kVp8HeaderFlagAltRef;  // a stream this encoder does not write
  r.speed = 7;
  r.reserved[2] = 99;
  Set(r);
  const Vp8EncoderSettingsRecord c = Get();
  EXPECT_EQ(c.bitrateKbps, 1);
  EXPECT_EQ(c.minQuantizer, 63);
  // 10 is below the clamped minimum of 63, so the maximum is raised to meet it.
  EXPECT_EQ(c.maxQuantizer, 63);
  EXPECT_EQ(c.tokenPartitions, 3);
  EXPECT_EQ(c.keyFrameInterval, 1);
  EXPECT_EQ(c.headerFlags, 0);
  EXPECT_EQ(c.speed, 2);
  EXPECT_EQ(c.reserved[2], 0);
  EXPECT_TRUE(diag.Has({"SetSettings", "speed 7"}));
  EXPECT_TRUE(diag.Has({"SetSettings", "bit rate"}));
  EXPECT_TRUE(diag.Has({"SetSettings", "header flags 1"}));
  EXPECT_EQ(Encode(64, 48, 4).size(), 4u) << "the clamped settings encode";
}

TEST_F(Vp8EncoderTest, NullRecordAndReservedSlot) {
  EXPECT_EQ(CallSlot(settings_.Get(), kSlotGet, static_cast<void*>(nullptr)), E_POINTER);
  EXPECT_EQ(CallSlot(settings_.Get(), kSlotSet, static_cast<void*>(nullptr)), E_POINTER);
  EXPECT_EQ(CallSlot(settings_.Get(), 3), E_NOTIMPL);
}

// The preview pin: packed YV12 copies without times, and never a brake on the encode.
TEST_F(Vp8EncoderTest, PreviewStalledOnItsFirstPictureDoesNotHoldTheEncode) {
  Vp8EncoderSettingsRecord r = Get();
  r.speed = 2;
  Set(r);
  EncoderGraph graph(filter_, {Yv12Type(64, 48, kFrame, 80), Yv12Frames(64, 48, 30, kFrame, 80)}, u"VP8 Video",
                     u"~Preview", /*holdPreview=*/true);
  ASSERT_TRUE(graph.Built());
  ASSERT_TRUE(SUCCEEDED(graph.Start()));
  // Without this wait the encode could finish before the preview blocks, and the count below would
  // prove nothing.
  ASSERT_TRUE(graph.Preview()->WaitUntilHeld(10000));
  // Every picture is encoded while the preview display holds its first one.
  for (int i = 0; i < 1000 && graph.Encoded().size() < 30; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(graph.Encoded().size(), 30u);
  // The count is taken before this release; Finish then needs the preview branch free to receive
  // its end of stream.
  graph.Preview()->Unblock();
  EXPECT_EQ(graph.Finish(20000), S_OK) << "the preview sink gets its end of stream";
  const std::vector<Packet> preview = graph.Previewed();
  ASSERT_GE(preview.size(), 1u);
  EXPECT_LT(preview.size(), 30u) << "pictures are dropped while the display is busy";
  for (const Packet& p : preview) {
    // 64 x 48 x 3 / 2 is 4608 bytes; keeping the input's stride of 80 would give 5760.
    EXPECT_EQ(p.data.size(), size_t(64 * 48 * 3 / 2)) << "packed to the picture width";
    EXPECT_TRUE(FAILED(p.timeResult)) << "no time stamps";
  }
  // The first preview picture is the first input picture, rows packed.
  const auto input = Yv12Frames(64, 48, 1, kFrame, 80);
  // Luma row 2, for example, starts at byte 128 in the preview and at byte 160 in the input.
  for (int row = 0; row < 48; ++row)
    EXPECT_EQ(std::memcmp(preview[0].data.data() + row * 64, input[0].data.data() + row * 80, 64), 0) << row;
}

}  // namespace
