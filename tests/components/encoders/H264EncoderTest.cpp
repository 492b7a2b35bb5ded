// The H.264 encoder filter in a graph: what its pins deliver and what every settings slot
// does to the stream, called through the raw vtable as the program calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "components/h264enc/CH264EncoderFilter.h"
#include "platform/com/Com.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "tests/components/encoders/EncoderTestSupport.h"
#include "tests/support/TempFolder.h"

using namespace enctest;

namespace {

// In units of 100 ns: 400000 is 40 ms.
constexpr REFERENCE_TIME kFrame = 400000;  // 25 frames per second

// Slots of IH264EncoderSettings.
constexpr int kSlotPreset = 13, kSlotMaxKey = 17, kSlotMinKey = 18, kSlotNoise = 48, kSlotRate = 53, kSlotBitrate = 58,
              kSlotStatsFile = 71, kSlotPass = 72;

class H264EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    filter_ = CreateFilter<IBaseFilter>(&CH264EncoderFilter::CreateInstance);
    ASSERT_TRUE(filter_);
    ASSERT_EQ(filter_->QueryInterface(IID_IH264EncoderSettings, reinterpret_cast<void**>(settings_.GetAddressOf())),
              S_OK);
  }
  // Both references must go before CoUninitialize. Left to the fixture's destructor, they would be
  // released after it.
  void TearDown() override {
    settings_.Reset();
    filter_.Reset();
    CoUninitialize();
  }

  // Encodes `frames` pictures of w × h and answers what "XForm Out" delivered.
  std::vector<Packet> Encode(int w, int h, int frames, HRESULT* result = nullptr) {
    // Every call builds a new graph and a new sink around the same filter, so settings made
    // through the slots carry over from one Encode to the next while the packets start from none.
    EncoderGraph graph(filter_, {Yv12Type(w, h, kFrame), Yv12Frames(w, h, frames, kFrame)}, u"XForm Out");
    EXPECT_TRUE(graph.Built());
    const HRESULT hr = graph.RunToEnd();
    // A caller that passes result judges the run itself, which lets a test expect a failure.
    // Without it anything but S_OK fails the test.
    if (result)
      *result = hr;
    else
      EXPECT_EQ(hr, S_OK);
    return graph.Encoded();
  }

  void* Settings() { return settings_.Get(); }

  ComPtr<IBaseFilter> filter_;
  ComPtr<IH264EncoderSettings> settings_;
};

TEST_F(H264EncoderTest, DeliversAnnexBWithParameterSetsOnEveryIdrAndPresentationTimes) {
  // With at most 10 pictures between key frames, 40 pictures need at least four IDR pictures, for
  // example at 0, 10, 20 and 30. That is the count expected below.
  ASSERT_EQ(CallSlot(Settings(), kSlotMaxKey, 10), S_OK);
  ASSERT_EQ(CallSlot(Settings(), kSlotMinKey, 5), S_OK);
  const std::vector<Packet> packets = Encode(96, 64, 40);
  ASSERT_EQ(packets.size(), 40u) << "every delayed picture is drained at the end";
  std::vector<REFERENCE_TIME> times;
  int idrs = 0;
  for (const Packet& p : packets) {
    ASSERT_GE(p.data.size(), 5u);
    // Wants three zero bytes in front, which is the four-byte form of the start code, 00 00 00 01.
    EXPECT_EQ(p.data[0] | p.data[1] | p.data[2], 0) << "Annex B start code";
    times.push_back(p.start);
    EXPECT_EQ(p.stop - p.start, kFrame);
    if (!p.sync) continue;
    ++idrs;
    // An IDR access unit opens with its sequence parameter set.
    const uint8_t firstNal = p.data[p.data[2] == 1 ? 3 : 4] & 0x1F;
    EXPECT_EQ(firstNal, 7) << "SPS first in every IDR access unit";
  }
  EXPECT_TRUE(packets[0].sync);
  EXPECT_GE(idrs, 4);
  // Packets arrive in decoding order, which differs from presentation order when there are
  // B-pictures, so the times are sorted before being compared with the input.
  std::sort(times.begin(), times.end());
  for (int i = 0; i < 40; ++i) EXPECT_EQ(times[i], i * kFrame) << "presentation times of the input";

  const DecodedVideo decoded = DecodeVideo("h264", packets);
  EXPECT_EQ(decoded.error, "");
  EXPECT_EQ(decoded.frames, 40);
  EXPECT_EQ(decoded.width, 96);
  EXPECT_EQ(decoded.height, 64);
}

TEST_F(H264EncoderTest, KeyFrameIntervalSlotsBoundTheDistanceBetweenSyncPoints) {
  for (int interval : {8, 25}) {
    ASSERT_EQ(CallSlot(Settings(), kSlotMaxKey, interval), S_OK);
    ASSERT_EQ(CallSlot(Settings(), kSlotMinKey, interval / 2), S_OK);
    const std::vector<Packet> packets = Encode(64, 48, 60);
    std::vector<REFERENCE_TIME> syncTimes;
    for (const Packet& p : packets)
      if (p.sync) syncTimes.push_back(p.start);
    std::sort(syncTimes.begin(), syncTimes.end());
    ASSERT_FALSE(syncTimes.empty());
    EXPECT_EQ(syncTimes.front(), 0);
    // The end of the stream is added as a last mark, so that the stretch after the final sync
    // point is checked too. If that point is picture 56 of 60, the last gap is 4 pictures.
    syncTimes.push_back(60 * kFrame);
    for (size_t i = 1; i < syncTimes.size(); ++i)
      EXPECT_LE(syncTimes[i] - syncTimes[i - 1], interval * kFrame) << "interval " << interval;
  }
}

TEST_F(H264EncoderTest, SettingSlotsShowInTheEncodersOptions) {
  struct Case {
    int slot;
    int value;
    int value2;  // slot 13 only
    const char* expected;
  };
  const Case cases[] = {
      {kSlotPreset, 5, 0, "subme=0"},         // ultrafast
      {kSlotPreset, 10, 0, "subme=7"},        // medium
      {kSlotPreset, 13, 0, "subme=10"},       // veryslow
      {kSlotPreset, 14, 0, "subme=11"},       // beyond veryslow
      {kSlotPreset, 15, 0, "me=tesa"},        // placebo
      {kSlotPreset, 10, 8, "bframes=0"},      // medium, tune zerolatency
      {kSlotNoise, 256, 0, "nr=256"},         // DCT noise reduction
      {kSlotRate, 0, 0, "rc=cqp"},            // constant quantiser
      {kSlotRate, 1, 0, "rc=crf"},            // constant quality
      {kSlotBitrate, 321, 0, "bitrate=321"},  // average bit rate (mode 2)
  };
  for (const Case& c : cases) {
    // Fresh defaults for every case: fast preset, average bit rate.
    ASSERT_EQ(CallSlot(Settings(), kSlotPreset, 5, 0), S_OK);
    ASSERT_EQ(CallSlot(Settings(), kSlotRate, 2), S_OK);
    // The bit rate is not put back here. Its case stands last in the table, so 321 reaches no
    // other case; a new case placed after it would inherit the value.
    ASSERT_EQ(CallSlot(Settings(), kSlotNoise, 0), S_OK);
    // CallSlot derives the function type from its arguments, so their number must match the method
    // behind the slot. The preset slot takes two integers, the others in the table one.
    ASSERT_EQ(
        c.slot == kSlotPreset ? CallSlot(Settings(), c.slot, c.value, c.value2) : CallSlot(Settings(), c.slot, c.value),
        S_OK);
    // Three pictures are enough, as the options text is in the first access unit.
    const std::string options = X264Options(Encode(64, 48, 3));
    EXPECT_NE(options.find(c.expected), std::string::npos) << "slot " << c.slot << " = " << c.value << ": " << options;
  }
}

TEST_F(H264EncoderTest, ReservedSlotsAnswerNotImplemented) {
  // Starts at 3 because slots 0 to 2 belong to IUnknown; calling those without their arguments
  // would break the reference count or worse. The skipped numbers are the slots that do something.
  for (int slot = 3; slot <= 72; ++slot) {
    if (slot == 13 || slot == 17 || slot == 18 || slot == 48 || slot == 53 || slot == 58 || slot == 71 || slot == 72)
      continue;
    EXPECT_EQ(CallSlot(Settings(), slot), E_NOTIMPL) << "slot " << slot;
  }
}

TEST_F(H264EncoderTest, AverageBitRateIsWithinTenPercentOverTenSeconds) {
  ASSERT_EQ(CallSlot(Settings(), kSlotPreset, 6, 0), S_OK);
  ASSERT_EQ(CallSlot(Settings(), kSlotRate, 2), S_OK);
  ASSERT_EQ(CallSlot(Settings(), kSlotBitrate, 300), S_OK);
  // 250 pictures at 25 per second last the 10 seconds given to BitRate. The slot takes kilobits,
  // so 300 means 300000 bits per second, with 30000 allowed either way.
  const std::vector<Packet> packets = Encode(160, 120, 250);
  ASSERT_EQ(packets.size(), 250u);
  EXPECT_NEAR(BitRate(packets, 10.0), 300000, 30000);
}

TEST_F(H264EncoderTest, TwoPassWritesStatisticsInPassOneAndReadsThemInPassTwo) {
  TempFolder folder;
  const std::string stats = (folder.Path() / "a.orx.h264tmp").string();
  ASSERT_EQ(CallSlot(Settings(), kSlotPreset, 7, 0), S_OK);
  ASSERT_EQ(CallSlot(Settings(), kSlotRate, 2), S_OK);
  ASSERT_EQ(CallSlot(Settings(), kSlotBitrate, 200), S_OK);
  ASSERT_EQ(CallSlot(Settings(), kSlotStatsFile, stats.c_str()), S_OK);
  ASSERT_EQ(CallSlot(Settings(), kSlotPass, 1), S_OK);

  // One graph run twice, as the program runs a two-pass task.
  EncoderGraph graph(filter_, {Yv12Type(96, 64, kFrame), Yv12Frames(96, 64, 30, kFrame)}, u"XForm Out");
  ASSERT_TRUE(graph.Built());
  // RunToEnd stops the graph before it returns, which is why the statistics can be read straight
  // afterwards.
  ASSERT_EQ(graph.RunToEnd(), S_OK);
  // Complete when the first pass ends: one line per picture, and the macroblock-tree file.
  std::ifstream in(stats);
  int lines = 0;
  // Counts only lines that begin with "in:", since rfind from position 0 matches nowhere else. The
  // options line at the head of the file is left out that way.
  for (std::string line; std::getline(in, line);) lines += line.rfind("in:", 0) == 0;
  EXPECT_EQ(lines, 30);
  EXPECT_TRUE(std::filesystem::exists(stats + ".mbtree"));

  ASSERT_EQ(CallSlot(Settings(), kSlotPass, 2), S_OK);
  // The sink is not emptied between runs. The count taken here marks where the packets of the
  // second pass begin in the joint list.
  const size_t firstPassPackets = graph.Encoded().size();
  ASSERT_EQ(graph.RunToEnd(), S_OK);
  std::vector<Packet> all = graph.Encoded();
  const std::vector<Packet> second(all.begin() + long(firstPassPackets), all.end());
  EXPECT_EQ(second.size(), 30u);
  EXPECT_NE(X264Options(second).find("rc=2pass"), std::string::npos) << X264Options(second);
  EXPECT_EQ(DecodeVideo("h264", second).frames, 30);
}

// The slots answer S_OK even for bad values and store the nearest allowed one: 99 becomes 15, -3
// and -5 become 0, rate mode 7 becomes 2, bit rate 0 becomes 1 and pass 5 becomes 2.
TEST_F(H264EncoderTest, OutOfRangeSettingsAreClampedAndReported) {
  // Must exist before the first slot call, or the lines about the clamped values would not be
  // recorded.
  DiagLines diag;
  EXPECT_EQ(CallSlot(Settings(), kSlotPreset, 99, -3), S_OK);
  EXPECT_EQ(CallSlot(Settings(), kSlotNoise, -5), S_OK);
  EXPECT_EQ(CallSlot(Settings(), kSlotRate, 7), S_OK);
  EXPECT_EQ(CallSlot(Settings(), kSlotBitrate, 0), S_OK);
  // The stored pass is still 2, as checked below. The missing file is noticed only at Pause, which
  // reports it.
  EXPECT_EQ(CallSlot(Settings(), kSlotPass, 5), S_OK);  // second pass without a file: one pass
  EXPECT_EQ(CallSlot(Settings(), kSlotMaxKey, 20), S_OK);
  // The limit is 20 / 2 + 1 = 11. It shows in the encoder's options and in a line from Pause, so
  // it is applied when the graph starts and not in the slot.
  EXPECT_EQ(CallSlot(Settings(), kSlotMinKey, 20), S_OK);  // above 20/2 + 1
  // The cast down to the class holds only because SetUp made this object with
  // CH264EncoderFilter::CreateInstance. The settings are read before the preset is changed again
  // further down.
  const H264EncoderSettings s = static_cast<CH264EncoderFilter*>(settings_.Get())->Settings();
  EXPECT_EQ(s.speed, 15);
  EXPECT_EQ(s.tune, 0);
  EXPECT_EQ(s.noiseReduction, 0);
  EXPECT_EQ(s.rateControl, 2);
  EXPECT_EQ(s.bitrateKbps, 1);
  EXPECT_EQ(s.pass, 2);
  ASSERT_EQ(CallSlot(Settings(), kSlotPreset, 5, 0), S_OK);  // keep the encode short
  const std::vector<Packet> packets = Encode(64, 48, 5);
  EXPECT_EQ(packets.size(), 5u);
  EXPECT_NE(X264Options(packets).find("keyint_min=11"), std::string::npos) << X264Options(packets);
  EXPECT_TRUE(diag.Has({"SetPreset", "speed 99"}));
  EXPECT_TRUE(diag.Has({"SetBitrate", "using 1"}));
  EXPECT_TRUE(diag.Has({"SetPass", "pass 5"}));
  EXPECT_TRUE(diag.Has({"Pause", "without a statistics file"}));
  EXPECT_TRUE(diag.Has({"Pause", "shortest key-frame interval 20"}));
}

TEST_F(H264EncoderTest, AnEncoderThatCannotOpenFailsTheRunWithAReason) {
  DiagLines diag;
  TempFolder folder;
  // The folder is new and nothing creates this file in it, so opening the encoder for pass two has
  // to fail.
  const std::string missing = (folder.Path() / "none.h264tmp").string();
  ASSERT_EQ(CallSlot(Settings(), kSlotStatsFile, missing.c_str()), S_OK);
  ASSERT_EQ(CallSlot(Settings(), kSlotPass, 2), S_OK);  // reads a file that is not there
  HRESULT result = S_OK;
  const std::vector<Packet> packets = Encode(64, 48, 5, &result);
  EXPECT_TRUE(FAILED(result));
  EXPECT_TRUE(packets.empty());
  // All five parts must be in one line. "encoder" is the name under which EncoderGraph adds the
  // filter to the graph.
  EXPECT_TRUE(diag.Has({"encoder", "pin \"XForm Out\"", "Pause", "cannot open the encoder", "none.h264tmp"}));
}

// The library opens on a thread of its own from Pause: a graph stopped while it opens waits
// for it and closes it, and the next run opens afresh.
TEST_F(H264EncoderTest, AGraphStoppedWhileTheEncoderOpensRunsAgain) {
  EncoderGraph graph(filter_, {Yv12Type(640, 360, kFrame), Yv12Frames(640, 360, 8, kFrame)}, u"XForm Out");
  ASSERT_TRUE(graph.Built());
  ComPtr<IMediaControl> control;
  ASSERT_EQ(QueryInterfaceAs(graph.Graph(), &control), S_OK);
  // Stop follows Pause at once, with no wait for the state change, so it can arrive while the
  // library is still opening. Three rounds also cover opening again after such a stop.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(SUCCEEDED(control->Pause())) << i;
    EXPECT_TRUE(SUCCEEDED(control->Stop())) << i;
  }
  EXPECT_EQ(graph.RunToEnd(), S_OK);
  // The sink keeps packets across runs, so exactly eight also means that the rounds of Pause and
  // Stop recorded none.
  EXPECT_EQ(graph.Encoded().size(), 8u);
}

TEST_F(H264EncoderTest, RefusesInputThatIsNotEvenSizedYv12) {
  struct Case {
    const char* name;
    CMediaType type;
  };
  CMediaType rgb = Yv12Type(64, 48, kFrame);
  // Only the subtype differs from an accepted type, so the refusal must come from the subtype and
  // not from the size.
  rgb.SetSubtype(&MEDIASUBTYPE_RGB32);
  const Case cases[] = {{"odd width", Yv12Type(63, 48, kFrame)},
                        {"odd height", Yv12Type(64, 47, kFrame)},
                        {"too large", Yv12Type(20000, 48, kFrame)},
                        {"RGB", rgb}};
  auto* filter = static_cast<CH264EncoderFilter*>(settings_.Get());
  // Compares with S_OK and not through FAILED, because S_FALSE is a refusal as well.
  for (const Case& c : cases) EXPECT_NE(filter->CheckInputType(&c.type), S_OK) << c.name;
  const CMediaType padded = Yv12Type(64, 48, kFrame, 80);
  EXPECT_EQ(filter->CheckInputType(&padded), S_OK) << "a stride wider than the picture";
}

// A flush (a seek upstream) drops what the encoder holds; the stream after it starts with
// an IDR picture of a new encoder and everything decodes.
TEST_F(H264EncoderTest, AFlushStartsTheStreamAfreshWithAnIdrPicture) {
  ASSERT_EQ(CallSlot(Settings(), kSlotPreset, 5, 0), S_OK);  // ultrafast: no picture held back
  testfilters::CannedSourceConfig source{Yv12Type(64, 48, kFrame), Yv12Frames(64, 48, 20, kFrame)};
  // Makes the source wait at the picture with index 10, so that the flush falls at a known place
  // between pictures 9 and 10.
  source.holdAt = 10;
  EncoderGraph graph(filter_, std::move(source), u"XForm Out");
  ASSERT_TRUE(graph.Built());
  ASSERT_TRUE(SUCCEEDED(graph.Start()));
  // Flushing before the source has reached its hold would make the number of pictures ahead of the
  // flush a matter of timing.
  ASSERT_TRUE(graph.Source()->WaitUntilHeld(10000));
  ComPtr<IPin> input = PinAt(filter_.Get(), 0);
  // Calls the encoder's input pin directly, as an upstream filter would in a seek. The source
  // resumes only after EndFlush, since a pin refuses samples while it is flushing.
  EXPECT_EQ(input->BeginFlush(), S_OK);
  EXPECT_EQ(input->EndFlush(), S_OK);
  graph.Source()->Resume();
  ASSERT_EQ(graph.Finish(), S_OK);
  const std::vector<Packet> packets = graph.Encoded();
  // None of the 20 pictures is lost, because with this preset the first ten had left the encoder
  // before the flush.
  ASSERT_EQ(packets.size(), 20u);
  EXPECT_TRUE(packets[10].sync);
  EXPECT_EQ(packets[10].start, 10 * kFrame);
  // Sync points at 0 and 10 only: the one at 10 therefore comes from the flush and not from the
  // regular key-frame interval.
  for (size_t i = 1; i < packets.size(); ++i) {
    if (i != 10) {
      EXPECT_FALSE(packets[i].sync) << i;
    }
  }
  EXPECT_EQ(DecodeVideo("h264", packets).frames, 20);
}

TEST_F(H264EncoderTest, PicturesWithAWiderStrideEncodeAtTheirVisibleSize) {
  // Each luma row holds 64 visible bytes and 32 of padding. If the filter took the stride for the
  // width, the decoder would report 96.
  EncoderGraph graph(filter_, {Yv12Type(64, 48, kFrame, 96), Yv12Frames(64, 48, 10, kFrame, 96)}, u"XForm Out");
  ASSERT_TRUE(graph.Built());
  ASSERT_EQ(graph.RunToEnd(), S_OK);
  const DecodedVideo decoded = DecodeVideo("h264", graph.Encoded());
  EXPECT_EQ(decoded.frames, 10);
  EXPECT_EQ(decoded.width, 64);
  EXPECT_EQ(decoded.height, 48);
}

}  // namespace
