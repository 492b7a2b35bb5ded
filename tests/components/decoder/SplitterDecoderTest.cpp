// Splitter → decoder → counting renderer, built as the graph builders build it: plugins
// registered in a temporary store, filters created by class id under their graph names,
// pins joined with ConnectDirect. One clip per container family of the source table; the
// audio decoder is chosen from the audio pin's subtype by the builders' subtype lists (so
// the splitter's media types and the decoders' accepted types are checked against each
// other), the video decoder by the clip's codec class. Decoded picture and sample counts
// must be ffprobe's. Also: a seek to 0 while running delivers the stream again from its
// start, and switching the MPEG splitter's audio stream changes the decoded audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/StreamSelect.h"
#include "platform/kernel/Diagnostics.h"
#include "tests/components/splitter/SplitterTestSupport.h"
#include "tests/components/support/CountingSink.h"
#include "tests/components/support/TestGraph.h"
#include "tests/platform/support/ComScope.h"
#include "tests/support/ProbeStreams.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// The test program links the libav libraries itself, so they stay loaded when the last
// plugin using them is unloaded between tests: their lazily built tables would otherwise
// go with them, and LeakSanitizer would report that memory as lost.
class KeepLibavLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_GT(avcodec_version() + avformat_version() + swscale_version() + swresample_version(), 0u);
  }
};
const auto* const kKeepLibav = ::testing::AddGlobalTestEnvironment(new KeepLibavLoaded);

using componenttest::CountingSink;
using componenttest::SampleRecord;
using componenttest::TestGraph;
using splittertest::PinClass;
using splittertest::SplitterClass;

constexpr int kEndTimeoutMs = 60000;
// A real sample may be long 1080p; under ThreadSanitizer on a loaded machine one took over
// a minute. A hang still fails, only later.
constexpr int kSampleEndTimeoutMs = 300000;

const std::vector<std::string> kDecoderPlugins = {"CoreAAC.ax", "ffdshow.ax", "MPCVideoDec.ax", "MpaDecFilter.ax",
                                                  "zmp5Dec.ax", "CoreAVC.ax", "WMADMOE.dll",    "wmadmod.dll"};

std::vector<std::string> Plugins() {
  std::vector<std::string> files = splittertest::AllPlugins();
  files.insert(files.end(), kDecoderPlugins.begin(), kDecoderPlugins.end());
  return files;
}

struct VideoDecoder {
  CLSID clsid;
  const char16_t* name;
};
const VideoDecoder kMpeg2Decoder{CLSID_Mpeg2VideoDecoder, u"MPC MPEG2 Decoder"};
const VideoDecoder kGeneralVideo{CLSID_GeneralVideoDecoder, u"ffdeshow V-Decoder"};
const VideoDecoder kMpcVideo{CLSID_MpcVideoDecoder, u"MPCVedioDecoder"};
const VideoDecoder kAvc{CLSID_AvcDecoder, u"Core-AVC"};
const VideoDecoder kRealVideo{CLSID_RealVideoDecoder, u"rmvb V-Decoder"};

// The audio decoder the builders' subtype lists choose for `subtype`, in their order.
enum class AudioDecoder { Aac, Mpa, General, RealAudio, Wma };

AudioDecoder ChooseAudioDecoder(REFGUID subtype) {
  auto tag = [](DWORD x) { return FourccSubtype(x); };
  auto in = [&](std::initializer_list<GUID> list) {
    return std::find(list.begin(), list.end(), subtype) != list.end();
  };
  if (subtype == tag(0x00FF)) return AudioDecoder::Aac;
  if (in({tag(0x2000), tag(0x2001)})) return AudioDecoder::Mpa;
  if (in({MEDIASUBTYPE_DOLBY_AC3, tag(0x0011), tag(MakeFourcc('s', 'a', 'm', 'r')), tag(MakeFourcc('A', 'M', 'V', 'A')),
          tag(MakeFourcc('t', 'w', 'o', 's')), tag(MakeFourcc('s', 'o', 'w', 't')), tag(MakeFourcc('r', 'a', 'w', ' ')),
          tag(MakeFourcc('R', 'A', 'W', ' ')), tag(MakeFourcc('u', 'l', 'a', 'w')), tag(MakeFourcc('U', 'L', 'A', 'W')),
          MEDIASUBTYPE_Vorbis2, tag(0x0055), tag(0x0045), MEDIASUBTYPE_DTS, MEDIASUBTYPE_DVD_LPCM_AUDIO}))
    return AudioDecoder::General;
  if (in({tag(MakeFourcc('1', '4', '_', '4')), tag(MakeFourcc('2', '8', '_', '8')), tag(MakeFourcc('A', 'T', 'R', 'C')),
          tag(MakeFourcc('C', 'O', 'O', 'K')), tag(MakeFourcc('D', 'N', 'E', 'T')), tag(MakeFourcc('S', 'I', 'P', 'R')),
          tag(MakeFourcc('R', 'A', 'A', 'C'))}))
    return AudioDecoder::RealAudio;
  if (in({tag(0x0160), tag(0x0161), tag(0x0162), tag(0x0163)})) return AudioDecoder::Wma;
  return AudioDecoder::General;
}

// The chosen audio decoder, added to the graph under its graph name.
ComPtr<IBaseFilter> AddAudioDecoder(TestGraph& graph, AudioDecoder which) {
  switch (which) {
    case AudioDecoder::Aac:
      return graph.Create(CLSID_AacDecoder, u"Core-AAC");
    case AudioDecoder::Mpa:
      return graph.Create(CLSID_MpegAudioDecoder, u"MPA A-Deocder");
    case AudioDecoder::General:
      return graph.Create(CLSID_GeneralAudioDecoder, u"ffdeshow A-Deocder");
    case AudioDecoder::RealAudio:
      return graph.Create(CLSID_RealAudioDecoder, u"rmvb A-Deocder");
    case AudioDecoder::Wma:
      break;
  }
  ComPtr<IBaseFilter> wrapper;
  CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(wrapper.GetAddressOf()));
  ComPtr<IDMOWrapperFilter> init;
  if (!wrapper || FAILED(wrapper.As(&init)) || FAILED(init->Init(CLSID_WmaDecoderDmo, DMOCATEGORY_AudioDecoder)) ||
      FAILED(graph.Add(wrapper.Get(), u"WMA decode dmo")))
    return nullptr;
  return wrapper;
}

ComPtr<IPin> FirstPinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.GetAddressOf());
  for (IPin* pin = nullptr; pins && pins->Next(1, &pin, nullptr) == S_OK;) {
    ComPtr<IPin> held;
    held.Attach(pin);
    PIN_DIRECTION d;
    if (SUCCEEDED(held->QueryDirection(&d)) && d == direction) return held;
  }
  return nullptr;
}

// Source, decoders and sinks as the builders connect them (sinks in place of the rest).
struct DecodingGraph {
  TestGraph graph;
  ComPtr<IBaseFilter> splitter;
  ComPtr<IPin> videoPin, audioPin;
  ComPtr<IBaseFilter> videoDecoder, audioDecoder;
  ComPtr<IBaseFilter> videoSinkFilter, audioSinkFilter;
  CountingSink* videoSink = nullptr;
  CountingSink* audioSink = nullptr;
  AudioDecoder audioChoice = AudioDecoder::General;
};

// Adds the source and finds its first video and audio pins.
HRESULT AddSourcePins(DecodingGraph& g, const SplitterClass& splitter, const std::string& file) {
  const HRESULT hr = g.graph.AddSource(splitter.clsid, splitter.sourceSplitter, Utf8ToWide(file), g.splitter);
  if (FAILED(hr)) return hr;
  for (const ComPtr<IPin>& pin : componenttest::OutputPins(g.splitter.Get())) {
    const PinClass kind = splittertest::Classify(componenttest::FirstMediaType(pin.Get()));
    if (kind == PinClass::Video && !g.videoPin) g.videoPin = pin;
    if (kind == PinClass::Audio && !g.audioPin) g.audioPin = pin;
  }
  return S_OK;
}

// Decoder and sink behind the video pin.
HRESULT AddVideoBranch(DecodingGraph& g, const VideoDecoder& video) {
  g.videoDecoder = g.graph.Create(video.clsid, video.name);
  g.videoSinkFilter = CountingSink::Make(&g.videoSink, MEDIATYPE_Video);
  if (!g.videoDecoder) return E_FAIL;
  g.graph.Add(g.videoSinkFilter.Get(), u"video sink");
  HRESULT hr = g.graph.Connect(g.videoPin.Get(), FirstPinOf(g.videoDecoder.Get(), PINDIR_INPUT).Get());
  if (SUCCEEDED(hr))
    hr = g.graph.Connect(FirstPinOf(g.videoDecoder.Get(), PINDIR_OUTPUT).Get(), g.videoSink->InputPin());
  return hr;
}

// The decoder the subtype lists choose, and a sink, behind the audio pin.
HRESULT AddAudioBranch(DecodingGraph& g) {
  g.audioChoice = ChooseAudioDecoder(componenttest::FirstMediaType(g.audioPin.Get()).subtype);
  g.audioDecoder = AddAudioDecoder(g.graph, g.audioChoice);
  g.audioSinkFilter = CountingSink::Make(&g.audioSink, MEDIATYPE_Audio);
  if (!g.audioDecoder) return E_FAIL;
  g.graph.Add(g.audioSinkFilter.Get(), u"audio sink");
  HRESULT hr = g.graph.Connect(g.audioPin.Get(), FirstPinOf(g.audioDecoder.Get(), PINDIR_INPUT).Get());
  if (SUCCEEDED(hr))
    hr = g.graph.Connect(FirstPinOf(g.audioDecoder.Get(), PINDIR_OUTPUT).Get(), g.audioSink->InputPin());
  return hr;
}

// Source, both branches; false (with a test failure) when a step fails.
bool Build(DecodingGraph& g, const SplitterClass& splitter, const std::string& file, const VideoDecoder& video) {
  EXPECT_EQ(AddSourcePins(g, splitter, file), S_OK) << "source";
  EXPECT_TRUE(g.videoPin && g.audioPin);
  if (!g.videoPin || !g.audioPin) return false;
  const HRESULT videoBranch = AddVideoBranch(g, video);
  const HRESULT audioBranch = AddAudioBranch(g);
  EXPECT_EQ(videoBranch, S_OK);
  EXPECT_EQ(audioBranch, S_OK);
  return videoBranch == S_OK && audioBranch == S_OK;
}

using orxtest::ProbeAudioSamples;
using orxtest::ProbeVideoFrames;

int64_t PcmFrames(CountingSink& sink) {
  const CMediaType type = sink.ConnectionType();
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
  if (!wfx || !wfx->nBlockAlign) return -1;
  int64_t bytes = 0;
  for (const SampleRecord& s : sink.Samples()) bytes += s.size;
  return bytes / wfx->nBlockAlign;
}

struct FamilyCase {
  const char* name;  // the clip's file name
  SplitterClass splitter;
  std::vector<std::string> codecs;
  VideoDecoder video;
  AudioDecoder expectedAudio;
  bool trimsDelay = false;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.name; }

std::vector<FamilyCase> Families() {
  using splittertest::kAsf, splittertest::kAvi, splittertest::kFlv, splittertest::kMatroska, splittertest::kMp4,
      splittertest::kMpeg, splittertest::kRealMedia;
  return {
      {"real.rm",
       kRealMedia,
       {"-c:v", "rv20", "-b:v", "300k", "-c:a", "ac3", "-b:a", "96k"},
       kRealVideo,
       AudioDecoder::Mpa},
      {"avi.avi", kAvi, {"-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame"}, kGeneralVideo, AudioDecoder::General},
      {"matroska.mkv",
       kMatroska,
       {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-c:a", "libvorbis"},
       kAvc,
       AudioDecoder::General},
      {"mp4.mp4",
       kMp4,
       {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-c:a", "aac"},
       kAvc,
       AudioDecoder::Aac,
       true},
      {"quicktime.mov", kMp4, {"-c:v", "mpeg4", "-c:a", "aac"}, kGeneralVideo, AudioDecoder::Aac, true},
      {"program.mpg", kMpeg, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}, kMpeg2Decoder, AudioDecoder::General},
      {"transport.ts", kMpeg, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3"}, kAvc, AudioDecoder::Mpa},
      {"windows.wmv", kAsf, {"-c:v", "wmv2", "-c:a", "wmav2"}, kMpcVideo, AudioDecoder::Wma},
      {"flash.flv", kFlv, {"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "44100"}, kGeneralVideo, AudioDecoder::General},
  };
}

class SplitterDecoderTest : public ::testing::TestWithParam<FamilyCase> {
 protected:
  std::string MakeClip(const char* name, std::vector<std::string> args) {
    const std::string path = (temp_.Path() / name).string();
    std::string log;
    EXPECT_TRUE(splittertest::MakeClip(args, path, log)) << log;
    return path;
  }
  static std::vector<std::string> Inputs(double seconds, int audioRate = 44100) {
    return {
        "-f", "lavfi",
        "-i", "testsrc2=size=320x240:rate=25:duration=" + std::to_string(seconds),
        "-f", "lavfi",
        "-i", "sine=frequency=440:sample_rate=" + std::to_string(audioRate) + ":duration=" + std::to_string(seconds)};
  }

  ComScope com_;
  componenttest::RegisteredPlugins plugins_{Plugins()};
  TempFolder temp_;
};

TEST_P(SplitterDecoderTest, DecodesEveryPictureAndSampleOfTheFile) {
  const FamilyCase& c = GetParam();
  ASSERT_EQ(plugins_.Failures(), "");
  std::vector<std::string> args = Inputs(2);
  args.insert(args.end(), c.codecs.begin(), c.codecs.end());
  const std::string file = MakeClip(c.name, args);
  DecodingGraph g;
  ASSERT_TRUE(Build(g, c.splitter, file, c.video));
  EXPECT_EQ(g.audioChoice, c.expectedAudio);
  ASSERT_EQ(g.graph.Run(), S_OK);
  ASSERT_EQ(g.graph.WaitForEnd(kEndTimeoutMs), TestGraph::End::Complete);
  g.graph.Stop();
  EXPECT_EQ(long(g.videoSink->Count()), ProbeVideoFrames(file));
  EXPECT_EQ(PcmFrames(*g.audioSink), ProbeAudioSamples(file, 0, c.trimsDelay));
}

INSTANTIATE_TEST_SUITE_P(Families, SplitterDecoderTest, ::testing::ValuesIn(Families()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

class SplitterDecoderStreamTest : public SplitterDecoderTest {};

// While the graph runs (the renderer slowed down), a seek to 0: the decoders flush, and the
// whole stream comes again from its first picture.
TEST_F(SplitterDecoderStreamTest, SeekToZeroWhileRunningDeliversTheStreamAgainFromItsStart) {
  std::vector<std::string> args = Inputs(2, 48000);
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g", "10", "-c:a", "aac"});
  const std::string file = MakeClip("seek.mp4", args);
  DecodingGraph g;
  ASSERT_TRUE(Build(g, splittertest::kMp4, file, kAvc));
  g.videoSink->SetGate([](CountingSink&, const SampleRecord&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // 50 pictures: half a second
  });
  ASSERT_EQ(g.graph.Run(), S_OK);
  ASSERT_TRUE(g.videoSink->WaitForSamples(15, kEndTimeoutMs));
  LONGLONG zero = 0;
  ASSERT_EQ(g.graph.Seeking()->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
  ASSERT_EQ(g.graph.WaitForEnd(kEndTimeoutMs), TestGraph::End::Complete);
  g.graph.Stop();
  EXPECT_GE(g.videoSink->Flushes(), 1);
  const std::vector<SampleRecord> after = g.videoSink->Samples();
  EXPECT_EQ(long(after.size()), ProbeVideoFrames(file));
  ASSERT_FALSE(after.empty());
  EXPECT_LE(after.front().start, 400000);  // the first picture again (one frame at 25 fps)
  EXPECT_EQ(PcmFrames(*g.audioSink), ProbeAudioSamples(file, 0, true));
}

// An MPEG program with two audio streams (440 Hz MP2, then 880 Hz AC-3): the splitter's
// single audio pin switches with IAMStreamSelect, and the decoder behind it decodes the
// other stream, whose codec it learns from the first sample.
TEST_F(SplitterDecoderStreamTest, SwitchingTheMpegAudioStreamChangesTheDecodedAudio) {
  const std::string file =
      MakeClip("two_audio.mpg", {"-f",     "lavfi", "-i",     "testsrc2=size=160x120:rate=25:duration=2",
                                 "-f",     "lavfi", "-i",     "sine=frequency=440:sample_rate=48000:duration=2",
                                 "-f",     "lavfi", "-i",     "sine=frequency=880:sample_rate=48000:duration=2",
                                 "-map",   "0:v",   "-map",   "1:a",
                                 "-map",   "2:a",   "-c:v",   "mpeg1video",
                                 "-c:a:0", "mp2",   "-c:a:1", "ac3",
                                 "-f",     "mpeg"});
  DecodingGraph g;
  ASSERT_TRUE(Build(g, splittertest::kMpeg, file, kMpeg2Decoder));
  ComPtr<IAMStreamSelect> select = g.splitter.As<IAMStreamSelect>();
  ASSERT_TRUE(select);
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  std::vector<LONG> audioStreams;
  for (LONG i = 0; i < LONG(count); ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(select->Info(i, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    if (type->majortype == MEDIATYPE_Audio) audioStreams.push_back(i);
    DeleteMediaType(type);
  }
  ASSERT_EQ(audioStreams.size(), 2u);

  ASSERT_EQ(g.graph.Run(), S_OK);
  ASSERT_EQ(g.graph.WaitForEnd(kEndTimeoutMs), TestGraph::End::Complete);
  ASSERT_EQ(g.graph.Stop(), S_OK);
  const std::vector<SampleRecord> first = g.audioSink->Samples();
  EXPECT_EQ(PcmFrames(*g.audioSink), ProbeAudioSamples(file, 0, false));

  ASSERT_EQ(select->Enable(audioStreams[1], AMSTREAMSELECTENABLE_ENABLE), S_OK);
  g.audioSink->ClearRecords();
  g.videoSink->ClearRecords();
  ASSERT_EQ(g.graph.Run(), S_OK);
  ASSERT_EQ(g.graph.WaitForEnd(kEndTimeoutMs), TestGraph::End::Complete);
  g.graph.Stop();
  const std::vector<SampleRecord> second = g.audioSink->Samples();
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(PcmFrames(*g.audioSink), ProbeAudioSamples(file, 1, false));
  auto hashes = [](const std::vector<SampleRecord>& samples) {
    std::vector<uint64_t> out;
    for (const SampleRecord& s : samples) out.push_back(s.hash);
    return out;
  };
  EXPECT_NE(hashes(first), hashes(second));
}

// Every real media file of the shared samples folder (when present; $ORX_SAMPLES_DIR
// overrides it) through the splitter its container family gets, the general video decoder
// and the audio decoder the subtype lists choose: each run ends with EC_COMPLETE or
// EC_ERRORABORT within its time-out (a branch a decoder refuses is left out, and named);
// nothing crashes or hangs.
std::filesystem::path SamplesDir() {
  const char* overridden = std::getenv("ORX_SAMPLES_DIR");
  return overridden ? overridden : ORX_SAMPLES_DIR;
}

const SplitterClass* SplitterForExtension(std::string extension) {
  for (char& ch : extension) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  const std::pair<const char*, const SplitterClass*> table[] = {
      {".rm", &splittertest::kRealMedia}, {".rmvb", &splittertest::kRealMedia}, {".avi", &splittertest::kAvi},
      {".mkv", &splittertest::kMatroska}, {".mp4", &splittertest::kMp4},        {".mov", &splittertest::kMp4},
      {".3gp", &splittertest::kMp4},      {".3g2", &splittertest::kMp4},        {".ts", &splittertest::kMpeg},
      {".mts", &splittertest::kMpeg},     {".m2ts", &splittertest::kMpeg},      {".mpg", &splittertest::kMpeg},
      {".mpeg", &splittertest::kMpeg},    {".vob", &splittertest::kMpeg},       {".wmv", &splittertest::kAsf},
      {".asf", &splittertest::kAsf},      {".flv", &splittertest::kFlv},
  };
  for (const auto& [ext, splitter] : table)
    if (extension == ext) return splitter;
  return nullptr;
}

TEST_F(SplitterDecoderStreamTest, EverySampleDecodesToItsEndOrEndsWithAnError) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SamplesDir(), error))
    if (entry.is_regular_file() && SplitterForExtension(entry.path().extension().string()))
      files.push_back(entry.path());
  if (files.empty()) GTEST_SKIP() << "no samples at " << SamplesDir();
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    DecodingGraph g;
    if (FAILED(AddSourcePins(g, *SplitterForExtension(path.extension().string()), path.string()))) {
      std::printf("%s: the splitter refused the file\n", path.filename().c_str());
      continue;
    }
    int branches = 0;
    if (g.videoPin) {
      const HRESULT hr = AddVideoBranch(g, kGeneralVideo);
      if (hr == S_OK)
        ++branches;
      else
        std::printf("%s: video branch refused (%s)\n", path.filename().c_str(), HResultText(hr).c_str());
    }
    if (g.audioPin) {
      const HRESULT hr = AddAudioBranch(g);
      if (hr == S_OK)
        ++branches;
      else
        std::printf("%s: audio branch refused (%s)\n", path.filename().c_str(), HResultText(hr).c_str());
    }
    if (branches == 0) continue;
    ASSERT_EQ(g.graph.Run(), S_OK);
    HRESULT abort = S_OK;
    const TestGraph::End end = g.graph.WaitForEnd(kSampleEndTimeoutMs, &abort);
    EXPECT_NE(end, TestGraph::End::Timeout) << path << " did not end (hang?)";
    if (end == TestGraph::End::ErrorAbort)
      std::printf("%s: ended with EC_ERRORABORT %s\n", path.filename().c_str(), HResultText(abort).c_str());
    g.graph.Stop();
  }
}

}  // namespace
