// One clip per container family the graph builders choose a splitter for: the splitter
// shows the pins the builders classify and name as they expect (video, audio with the
// subtypes of their decoder lists, subtitles), and delivers every packet the container
// holds (as many per stream as ffprobe reads), timed from the container's start in 100 ns,
// key frames flagged, then end of stream on every pin.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/kernel/WString.h"
#include "tests/components/splitter/SplitterTestSupport.h"
#include "tests/platform/support/ComScope.h"

namespace {

using splittertest::PinClass;

struct ExpectedPin {
  PinClass kind;
  const char* name;
  GUID subtype;
};

struct FamilyCase {
  const char* family;
  const char* file;  // in the fixtures folder
  splittertest::SplitterClass splitter;
  std::vector<ExpectedPin> pins;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.family; }

GUID Tag(DWORD tag) { return FourccSubtype(tag); }
GUID Fourcc(const char (&s)[5]) { return FourccSubtype(MakeFourcc(s[0], s[1], s[2], s[3])); }

std::vector<FamilyCase> Families() {
  using splittertest::kAsf, splittertest::kAvi, splittertest::kFlv, splittertest::kMatroska, splittertest::kMp4,
      splittertest::kMpeg, splittertest::kRealMedia;
  const PinClass V = PinClass::Video, A = PinClass::Audio, S = PinClass::Subtitle;
  return {
      {"RealMedia", "rm_rv10_ac3_352x288.rm", kRealMedia, {{V, "Video", Fourcc("RV10")}, {A, "Audio", Tag(0x2000)}}},
      {"AVI", "avi_mpeg4_mp3_640x480.avi", kAvi, {{V, "Video", Fourcc("FMP4")}, {A, "Audio", Tag(0x0055)}}},
      {"Matroska",
       "mkv_mpeg4_2audio_srt_720x576.mkv",
       kMatroska,
       {{V, "Video", Fourcc("MP4V")},
        {A, "Audio - Chinese", MEDIASUBTYPE_Vorbis2},
        {A, "Audio - English", Tag(0x2000)},
        {S, "Subtitle - 中文字幕", MEDIASUBTYPE_UTF8}}},
      {"MP4", "mp4_h264_aac_1280x720.mp4", kMp4, {{V, "Video", MEDIASUBTYPE_AVC1}, {A, "Audio", Tag(0x00FF)}}},
      {"3GP", "3gp_h263_aac_352x288.3gp", kMp4, {{V, "Video", Fourcc("H263")}, {A, "Audio", Tag(0x00FF)}}},
      {"QuickTime", "mov_h264_640x480_noaudio.mov", kMp4, {{V, "Video", MEDIASUBTYPE_AVC1}}},
      {"MPEG-PS",
       "ps_mpeg1_mp2_640x480.mpg",
       kMpeg,
       {{V, "Video", MEDIASUBTYPE_MPEG1Payload}, {A, "Audio", Tag(0x50)}}},
      {"MPEG-TS", "ts_mpeg2_mp2_720x576.ts", kMpeg, {{V, "Video", MEDIASUBTYPE_MPEG2_VIDEO}, {A, "Audio", Tag(0x50)}}},
      {"M2TS", "m2ts_h264_ac3_1920x1080.m2ts", kMpeg, {{V, "Video", MEDIASUBTYPE_H264}, {A, "Audio", Tag(0x2000)}}},
      {"Windows Media", "wmv_wmv2_wmav2_640x480.wmv", kAsf, {{V, "Video", Fourcc("WMV2")}, {A, "Audio", Tag(0x0161)}}},
      // FLV stores its audio stream first.
      {"FLV", "flv_flv1_mp3_320x240.flv", kFlv, {{A, "Audio", Tag(0x0055)}, {V, "Video", Fourcc("FLV1")}}},
  };
}

class SplitterFamilyTest : public ::testing::TestWithParam<FamilyCase> {
 protected:
  ComScope com_;
  componenttest::RegisteredPlugins plugins_{splittertest::AllPlugins()};
};

TEST_P(SplitterFamilyTest, ShowsClassifiedPinsAndDeliversEveryPacket) {
  const FamilyCase& c = GetParam();
  ASSERT_EQ(plugins_.Failures(), "");
  const std::string file = std::string(ORX_FIXTURES_DIR) + "/" + c.file;
  componenttest::TestGraph graph;
  splittertest::SinkedSource source;
  ASSERT_TRUE(splittertest::AddSourceWithSinks(graph, c.splitter, file, source));

  ASSERT_EQ(source.pins.size(), c.pins.size());
  for (size_t i = 0; i < c.pins.size(); ++i) {
    SCOPED_TRACE("pin " + std::to_string(i));
    const CMediaType type = componenttest::FirstMediaType(source.pins[i].Get());
    EXPECT_EQ(splittertest::Classify(type), c.pins[i].kind);
    EXPECT_EQ(WideToUtf8(componenttest::PinName(source.pins[i].Get())), c.pins[i].name);
    EXPECT_EQ(type.subtype, c.pins[i].subtype);
    if (c.pins[i].kind == PinClass::Audio) {
      // The builders take the stream's bit rate and sample rate from the format block.
      ASSERT_EQ(type.formattype, FORMAT_WaveFormatEx);
      ASSERT_GE(type.cbFormat, sizeof(WAVEFORMATEX));
      const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
      EXPECT_GT(wfx->nAvgBytesPerSec, 0u);
      EXPECT_GT(wfx->nSamplesPerSec, 0u);
    }
  }

  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_EQ(graph.WaitForEnd(60000), componenttest::TestGraph::End::Complete);

  // One pin per stream here, in the container's stream order.
  const std::map<int, long> probed = splittertest::ProbePacketCounts(file);
  ASSERT_EQ(probed.size(), c.pins.size());
  for (size_t i = 0; i < source.sinks.size(); ++i) {
    SCOPED_TRACE("pin " + std::to_string(i));
    componenttest::CountingSink& sink = *source.sinks[i];
    const std::vector<componenttest::SampleRecord> samples = sink.Samples();
    EXPECT_EQ(long(samples.size()), probed.at(int(i)));
    EXPECT_EQ(sink.EndOfStreams(), 1);
    ASSERT_FALSE(samples.empty());
    EXPECT_TRUE(samples.front().discontinuity);
    if (c.pins[i].kind == PinClass::Video) {
      EXPECT_TRUE(samples.front().sync);
      const long syncPoints = std::count_if(samples.begin(), samples.end(), [](const auto& s) { return s.sync; });
      EXPECT_EQ(syncPoints, splittertest::ProbeKeyPackets(file, int(i)));
    }
    if (c.pins[i].kind == PinClass::Subtitle) continue;
    // Times start near the container's start and stay within the clip (2 s).
    REFERENCE_TIME earliest = INT64_MAX, latest = INT64_MIN;
    for (const auto& s : samples) {
      ASSERT_TRUE(s.timed);
      earliest = std::min(earliest, s.start);
      latest = std::max(latest, s.start);
    }
    EXPECT_GE(earliest, -2000000);
    EXPECT_LE(earliest, 5000000);
    EXPECT_LE(latest, 25000000);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, SplitterFamilyTest, ::testing::ValuesIn(Families()),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                           std::string name;
                           for (char ch : std::string(info.param.family))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

}  // namespace
