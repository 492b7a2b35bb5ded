// The splitter's media types as the decoders read them: for every stream of every container
// family's clip, the decoder side (CodecInputFromMediaType) finds in the splitter's type the
// codec ffprobe names for that stream, so the two halves agree on the conventions.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "components/decoder/CodecInput.h"
#include "tests/components/splitter/SplitterTestSupport.h"
#include "tests/platform/support/ComScope.h"
#include "tests/support/RunProcess.h"

namespace {

// Codec name per stream index (ffprobe lists a transport stream's streams once more under
// its program: the map keeps one entry each).
std::map<int, std::string> ProbeCodecNames(const std::string& file) {
  const orxtest::ProcessResult probe = orxtest::RunProcess(
      {"ffprobe", "-v", "error", "-show_entries", "stream=index,codec_name", "-of", "csv=p=0", file});
  std::map<int, std::string> names;
  std::istringstream lines(probe.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::string name = line.substr(comma + 1);
    name = name.substr(0, name.find(','));
    names[std::stoi(line.substr(0, comma))] = name;
  }
  return names;
}

TEST(SplitterDecoderTypesTest, DecodersFindTheCodecOfEveryAudioAndVideoPin) {
  ComScope com;
  componenttest::RegisteredPlugins plugins(splittertest::AllPlugins());
  ASSERT_EQ(plugins.Failures(), "");
  const std::pair<const char*, splittertest::SplitterClass> sources[] = {
      {"rm_rv10_ac3_352x288.rm", splittertest::kRealMedia},
      {"avi_mpeg4_mp3_640x480.avi", splittertest::kAvi},
      {"mkv_mpeg4_2audio_srt_720x576.mkv", splittertest::kMatroska},
      {"mp4_h264_aac_1280x720.mp4", splittertest::kMp4},
      {"3gp_h263_aac_352x288.3gp", splittertest::kMp4},
      {"ps_mpeg1_mp2_640x480.mpg", splittertest::kMpeg},
      {"ts_mpeg2_mp2_720x576.ts", splittertest::kMpeg},
      {"m2ts_h264_ac3_1920x1080.m2ts", splittertest::kMpeg},
      {"wmv_wmv2_wmav2_640x480.wmv", splittertest::kAsf},
      {"flv_flv1_mp3_320x240.flv", splittertest::kFlv},
  };
  for (const auto& [name, splitter] : sources) {
    SCOPED_TRACE(name);
    const std::string file = std::string(ORX_FIXTURES_DIR) + "/" + name;
    const std::map<int, std::string> codecs = ProbeCodecNames(file);
    componenttest::TestGraph graph;
    ComPtr<IBaseFilter> source;
    ASSERT_EQ(graph.AddSource(splitter.clsid, splitter.sourceSplitter, Utf8ToWide(file), source), S_OK);
    const std::vector<ComPtr<IPin>> pins = componenttest::OutputPins(source.Get());
    ASSERT_EQ(pins.size(), codecs.size());  // one pin per stream in these clips
    for (size_t i = 0; i < pins.size(); ++i) {
      const CMediaType type = componenttest::FirstMediaType(pins[i].Get());
      if (splittertest::Classify(type) == splittertest::PinClass::Subtitle) continue;
      std::string why;
      const std::optional<CodecInput> input = CodecInputFromMediaType(type, &why);
      ASSERT_TRUE(input) << "pin " << i << ": " << why;
      EXPECT_EQ(std::string(avcodec_get_name(input->codec)), codecs.at(int(i))) << "pin " << i;
    }
  }
}

}  // namespace
