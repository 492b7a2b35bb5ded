// The decoders in graphs: a libavformat test source (AvPacketSource) pushes the packets of
// a clip made with the ffmpeg command line, one clip per container family, into the
// decoder each class of codec is routed to, and counting renderers take what comes out.
// The decoded picture count must be ffprobe's, and so must the decoded audio sample count.
// MP4 declares the encoder delay of its AAC, which ffprobe trims; a DirectShow stream does
// not carry that trim, so for MP4 ffprobe is told to report the delay instead of applying it.
// Also: a seek to 0 while running delivers the stream again from its start; corrupt
// packets end the stream cleanly; the WMA decoder runs as a media object in the DMO wrapper.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>

#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/DmoInterfaces.h"
#include "tests/components/decoder/AvPacketSource.h"
#include "tests/components/decoder/CountingSink.h"
#include "tests/components/decoder/DecoderGraph.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/filterdll/TempRegistryStore.h"
#include "tests/platform/support/ComScope.h"
#include "tests/support/ProbeStreams.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"

namespace {

using dectest::AvPacketSource;
using dectest::CountingSink;
using dectest::DecoderGraph;

constexpr LONG kRunTimeoutMs = 30000;

// A decoder of a plugin file; the file stays loaded for the rest of the process, since
// filters made from it may outlive a test.
ComPtr<IBaseFilter> CreateDecoder(const std::string& file, REFCLSID clsid) {
  static std::map<std::string, std::unique_ptr<FilterDllFile>> loaded;
  auto& dll = loaded[file];
  if (!dll) dll = std::make_unique<FilterDllFile>(file);
  return dll->Create<IBaseFilter>(clsid);
}

struct Decoder {
  const char* file;  // plugin file; null: the WMA decoder media object in the DMO wrapper
  CLSID clsid;
};

struct ClipCase {
  const char* name;  // also the clip's file name
  std::vector<std::string> ffmpegArgs;
  Decoder video;
  Decoder audio;
  bool trimsDelay = false;  // the container declares samples the decoder is to drop
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kVideoIn = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2"};
const std::vector<std::string> kAudioIn = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"};

std::vector<std::string> Args(std::initializer_list<std::string> codecs) {
  std::vector<std::string> args = kVideoIn;
  args.insert(args.end(), kAudioIn.begin(), kAudioIn.end());
  args.insert(args.end(), codecs);
  return args;
}

const Decoder kAvc{"CoreAVC.ax", CLSID_AvcDecoder};
const Decoder kAac{"CoreAAC.ax", CLSID_AacDecoder};
const Decoder kMpa{"MpaDecFilter.ax", CLSID_MpegAudioDecoder};
const Decoder kGeneralAudio{"ffdshow.ax", CLSID_GeneralAudioDecoder};
const Decoder kGeneralVideo{"ffdshow.ax", CLSID_GeneralVideoDecoder};

std::vector<ClipCase> Clips() {
  return {
      {"real.rm",
       Args({"-c:v", "rv20", "-b:v", "300k", "-c:a", "ac3", "-b:a", "96k"}),
       {"zmp5Dec.ax", CLSID_RealVideoDecoder},
       kMpa},
      {"avi.avi", Args({"-c:v", "mpeg4", "-c:a", "libmp3lame"}), kAvc, kGeneralAudio},
      {"matroska.mkv", Args({"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-c:a", "libvorbis"}), kAvc,
       kGeneralAudio},
      {"mp4.mp4", Args({"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-c:a", "aac"}), kAvc, kAac, true},
      {"program.mpg",
       Args({"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}),
       {"MPCVideoDec.ax", CLSID_Mpeg2VideoDecoder},
       kGeneralAudio},
      {"transport.ts", Args({"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3"}), kAvc, kMpa},
      {"windows.wmv",
       Args({"-c:v", "wmv2", "-c:a", "wmav2"}),
       {"MPCVideoDec.ax", CLSID_MpcVideoDecoder},
       {nullptr, CLSID_WmaDecoderDmo}},
      // 10-bit 4:4:4 at an odd size: converted to 8-bit YV12 with an even pitch.
      {"deep.mkv",
       Args({"-vf", "scale=175:97,format=yuv444p10le", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}), kAvc,
       kAac},
      {"flash.flv", Args({"-c:v", "flv", "-c:a", "libmp3lame", "-ar", "44100"}), kGeneralVideo, kGeneralAudio},
  };
}

using orxtest::ProbeAudioSamples;
using orxtest::ProbeVideoFrames;

// A source's video and audio, each through its decoder into a counting sink of its own.
struct DecodingGraph {
  DecoderGraph graph;
  CountingSink* videoSink = new CountingSink(true);
  CountingSink* audioSink = new CountingSink(false);
  ComPtr<IBaseFilter> videoSinkFilter{videoSink}, audioSinkFilter{audioSink};

  // Adds and connects everything; S_OK, or the first failure.
  HRESULT Build(AvPacketSource* source, IBaseFilter* video, IBaseFilter* audio) {
    const std::pair<IBaseFilter*, const char16_t*> filters[] = {{source, u"source"},
                                                                {video, u"video decoder"},
                                                                {audio, u"audio decoder"},
                                                                {videoSinkFilter.Get(), u"video sink"},
                                                                {audioSinkFilter.Get(), u"audio sink"}};
    for (const auto& [filter, name] : filters)
      if (const HRESULT hr = filter ? graph.Add(filter, name) : E_POINTER; FAILED(hr)) return hr;
    for (HRESULT hr : {graph.Connect(source->VideoPin(), video), graph.Connect(source->AudioPin(), audio),
                       graph.Connect(video, videoSinkFilter.Get()), graph.Connect(audio, audioSinkFilter.Get())})
      if (FAILED(hr)) return hr;
    return S_OK;
  }
};

class DecoderGraphTest : public ::testing::TestWithParam<ClipCase> {
 protected:
  static void SetUpTestSuite() { clips_ = new TempFolder; }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }

  // Makes the case's clip (once per run) and answers its path.
  static std::string Clip(const ClipCase& c) {
    const std::string path = (clips_->Path() / c.name).string();
    if (!std::filesystem::exists(path)) {
      std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
      argv.insert(argv.end(), c.ffmpegArgs.begin(), c.ffmpegArgs.end());
      argv.push_back(path);
      auto r = orxtest::RunProcess(argv);
      EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    return path;
  }

  // The audio decoder of `d` in the graph: a decoder filter, or the DMO wrapper holding the
  // WMA decoder (registered in the test's own store, as the DMO wrapper creates it by id).
  ComPtr<IBaseFilter> AudioDecoder(const Decoder& d) {
    if (d.file) return CreateDecoder(d.file, d.clsid);
    FilterDllFile wma("wmadmod.dll");
    EXPECT_EQ(wma.registerServer(), S_OK);
    ComPtr<IBaseFilter> wrapper;
    CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(wrapper.GetAddressOf()));
    ComPtr<IDMOWrapperFilter> init;
    if (!wrapper || FAILED(wrapper.As(&init)) || FAILED(init->Init(CLSID_WmaDecoderDmo, DMOCATEGORY_AudioDecoder)))
      return nullptr;
    return wrapper;
  }

  ComScope com_;
  TempRegistryStore registry_;
  static inline TempFolder* clips_ = nullptr;
};

TEST_P(DecoderGraphTest, DecodesEveryPictureAndSampleOfTheClip) {
  const ClipCase& c = GetParam();
  const std::string file = Clip(c);
  auto* source = new AvPacketSource(file);
  ComPtr<IBaseFilter> sourceFilter(source);
  ASSERT_TRUE(source->Opened());
  ASSERT_TRUE(source->VideoPin() && source->AudioPin());

  DecodingGraph chain;
  ComPtr<IBaseFilter> video = CreateDecoder(c.video.file, c.video.clsid);
  ComPtr<IBaseFilter> audio = AudioDecoder(c.audio);
  ASSERT_TRUE(video && audio);
  ASSERT_EQ(chain.Build(source, video.Get(), audio.Get()), S_OK);

  ASSERT_EQ(chain.graph.RunToEnd(kRunTimeoutMs), EC_COMPLETE);
  chain.graph.control->Stop();
  EXPECT_EQ(chain.videoSink->samples, ProbeVideoFrames(file));
  EXPECT_EQ(chain.audioSink->PcmFramesSinceFlush(), ProbeAudioSamples(file, 0, c.trimsDelay));
  EXPECT_GT(chain.audioSink->samples, 0);
}

TEST_P(DecoderGraphTest, CorruptPacketsEndTheStreamCleanly) {
  const ClipCase& c = GetParam();
  const std::string file = Clip(c);
  auto* source = new AvPacketSource(file, {}, 3);  // every third packet damaged
  ComPtr<IBaseFilter> sourceFilter(source);
  ASSERT_TRUE(source->Opened());
  DecodingGraph chain;
  ComPtr<IBaseFilter> video = CreateDecoder(c.video.file, c.video.clsid);
  ComPtr<IBaseFilter> audio = AudioDecoder(c.audio);
  ASSERT_EQ(chain.Build(source, video.Get(), audio.Get()), S_OK);
  const LONG end = chain.graph.RunToEnd(kRunTimeoutMs);
  EXPECT_TRUE(end == EC_COMPLETE || end == EC_ERRORABORT) << "ended with " << end;
}

INSTANTIATE_TEST_SUITE_P(Containers, DecoderGraphTest, ::testing::ValuesIn(Clips()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// A seek to 0 while the graph runs: the decoders flush, and the stream comes again from
// its start, whole.
TEST(DecoderSeekTest, SeekToZeroWhileRunningDeliversTheStreamAgainFromItsStart) {
  ComScope com;
  TempFolder folder;
  const std::string file = (folder.Path() / "seek.mp4").string();
  auto r = orxtest::RunProcess({"ffmpeg", "-nostdin", "-v",      "error",
                                "-f",     "lavfi",    "-i",      "testsrc2=size=320x240:rate=25:duration=2",
                                "-f",     "lavfi",    "-i",      "sine=frequency=440:sample_rate=48000:duration=2",
                                "-c:v",   "libx264",  "-preset", "ultrafast",
                                "-bf",    "2",        "-g",      "10",
                                "-c:a",   "aac",      file});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  auto* source = new AvPacketSource(file);
  ComPtr<IBaseFilter> sourceFilter(source);
  DecodingGraph chain;
  ComPtr<IBaseFilter> video = CreateDecoder("CoreAVC.ax", CLSID_AvcDecoder);
  ComPtr<IBaseFilter> audio = CreateDecoder("CoreAAC.ax", CLSID_AacDecoder);
  CountingSink* videoSink = chain.videoSink;
  videoSink->sampleDelay = std::chrono::milliseconds(10);  // 50 pictures: half a second
  ASSERT_EQ(chain.Build(source, video.Get(), audio.Get()), S_OK);

  ASSERT_EQ(chain.graph.control->Run(), S_OK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (videoSink->SamplesSinceFlush() < 15 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GE(videoSink->SamplesSinceFlush(), 15);
  LONGLONG zero = 0;
  ASSERT_EQ(chain.graph.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
  ASSERT_EQ(chain.graph.WaitForEnd(kRunTimeoutMs), EC_COMPLETE);
  chain.graph.control->Stop();
  std::lock_guard<std::mutex> hold(videoSink->lock);
  EXPECT_GE(videoSink->flushes, 1);
  EXPECT_EQ(videoSink->samplesSinceFlush, ProbeVideoFrames(file));
  EXPECT_GE(videoSink->samples, videoSink->samplesSinceFlush + 15);
  EXPECT_LE(videoSink->firstTimeSinceFlush, 400000);  // the first picture again (one frame at 25 fps)
}

}  // namespace

namespace {

// The visible picture of a YV12 sample as packed I420 (Y, U, V without padding), read with
// the pitch (biWidth) and rows (|biHeight|) of its media type; empty when the sample is too
// short for them.
const BITMAPINFOHEADER* BitmapOf(const CMediaType& type) {
  return type.formattype == FORMAT_VideoInfo2 ? &reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format())->bmiHeader
                                              : &reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->bmiHeader;
}

std::vector<uint8_t> PackedI420(const CMediaType& type, const std::vector<uint8_t>& sample, int width, int height) {
  const BITMAPINFOHEADER* bmi = BitmapOf(type);
  const size_t pitch = size_t(bmi->biWidth), rows = size_t(std::abs(bmi->biHeight));
  const size_t v = pitch * rows, u = v + pitch / 2 * (rows / 2);
  if (sample.size() < u + pitch / 2 * (rows / 2)) return {};
  std::vector<uint8_t> packed;
  auto plane = [&](size_t offset, size_t planePitch, int w, int h) {
    for (int r = 0; r < h; ++r) {
      const uint8_t* row = sample.data() + offset + size_t(r) * planePitch;
      packed.insert(packed.end(), row, row + w);
    }
  };
  plane(0, pitch, width, height);
  plane(u, pitch / 2, width / 2, height / 2);
  plane(v, pitch / 2, width / 2, height / 2);
  return packed;
}

// The first decoded picture, byte for byte, is what ffmpeg decodes (its planes in YV12
// order: Y, then V, then U), for a codec with B-frames and frame threads and for MPEG-2.
TEST(DecoderPictureTest, FirstPictureIsFfmpegsPictureInYv12Order) {
  ComScope com;
  TempFolder folder;
  struct Case {
    const char* name;
    std::vector<std::string> codec;
    Decoder decoder;
  };
  const Case cases[] = {
      {"h264.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2"}, kAvc},
      {"mpeg2.mpg", {"-c:v", "mpeg2video", "-f", "vob"}, {"MPCVideoDec.ax", CLSID_Mpeg2VideoDecoder}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (folder.Path() / c.name).string();
    std::vector<std::string> make = {"ffmpeg", "-nostdin", "-v", "error",
                                     "-f",     "lavfi",    "-i", "testsrc2=size=320x240:rate=25:duration=1"};
    make.insert(make.end(), c.codec.begin(), c.codec.end());
    make.push_back(file);
    ASSERT_EQ(orxtest::RunProcess(make).exitCode, 0);
    const std::string raw = (folder.Path() / "first.yuv").string();
    ASSERT_EQ(orxtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file, "-frames:v", "1", "-f",
                                   "rawvideo", "-pix_fmt", "yuv420p", raw})
                  .exitCode,
              0);
    const std::vector<uint8_t> i420 = folder.Read("first.yuv");
    ASSERT_EQ(i420.size(), 320u * 240 * 3 / 2);

    auto* source = new AvPacketSource(file);
    ComPtr<IBaseFilter> sourceFilter(source);
    DecoderGraph graph;
    ComPtr<IBaseFilter> decoder = CreateDecoder(c.decoder.file, c.decoder.clsid);
    auto* sink = new CountingSink(true);
    sink->keepFirst = true;
    ComPtr<IBaseFilter> sinkFilter(sink);
    graph.Add(sourceFilter.Get(), u"source");
    graph.Add(decoder.Get(), u"decoder");
    graph.Add(sinkFilter.Get(), u"sink");
    ASSERT_EQ(graph.Connect(source->VideoPin(), decoder.Get()), S_OK);
    ASSERT_EQ(graph.Connect(decoder.Get(), sinkFilter.Get()), S_OK);
    ASSERT_EQ(graph.RunToEnd(kRunTimeoutMs), EC_COMPLETE);
    graph.control->Stop();

    std::lock_guard<std::mutex> hold(sink->lock);
    EXPECT_EQ(PackedI420(sink->type, sink->first, 320, 240), i420);
  }
}

}  // namespace

namespace {

// A video sink that keeps the first `hold` pictures referenced until the test lets them go,
// as a slow consumer downstream would, and counts the rest.
class HoldingSink final : public CBaseRenderer {
 public:
  explicit HoldingSink(size_t hold)
      : CBaseRenderer(dectest::CLSID_CountingSink, u"HoldingSink", nullptr, nullptr), hold_(hold) {}
  ~HoldingSink() override { ReleaseHeld(); }

  HRESULT CheckMediaType(const CMediaType* pmt) override {
    return pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_YV12 ? S_OK : S_FALSE;
  }
  HRESULT SetMediaType(const CMediaType* pmt) override {
    std::lock_guard<std::mutex> hold(lock);
    type = *pmt;
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    std::lock_guard<std::mutex> hold(lock);
    ++samples;
    // The bottom right pixel of the picture: the last the codec's padding and cropping touch.
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const BITMAPINFOHEADER* bmi = BitmapOf(type);
    const RECT& r = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format())->rcSource;  // first in both blocks
    const LONG width = r.right > 0 ? r.right : bmi->biWidth;
    const LONG height = r.bottom > 0 ? r.bottom : std::abs(bmi->biHeight);
    corners.push_back(data[size_t(height - 1) * size_t(bmi->biWidth) + size_t(width - 1)]);
    if (held.size() < hold_) {
      sample->AddRef();
      held.push_back(sample);
    }
    return S_OK;
  }
  // The held picture `i`, read now, as packed I420.
  std::vector<uint8_t> Held(size_t i, int width, int height) {
    std::lock_guard<std::mutex> hold(lock);
    BYTE* data = nullptr;
    held[i]->GetPointer(&data);
    const LONG length = held[i]->GetActualDataLength();
    return PackedI420(type, std::vector<uint8_t>(data, data + length), width, height);
  }
  void ReleaseHeld() {
    std::lock_guard<std::mutex> hold(lock);
    for (IMediaSample* s : held) s->Release();
    held.clear();
  }

  std::mutex lock;
  CMediaType type;
  std::vector<IMediaSample*> held;
  std::vector<int> corners;  // luma of each picture's bottom right pixel
  int samples = 0;

 private:
  const size_t hold_;
};

// Decoded pictures travel as the decoder's own frame buffers. A picture held downstream stays
// exactly as decoded while the decoder goes on through the stream (recycling its buffers),
// and after the decoder and its graph are gone: the sample keeps its frame's buffer alive.
// Sizes that are no multiple of 16 or 64 (the codec's padding and cropping, odd chroma
// sizes), B-frames with frame threads, and MPEG-2.
TEST(DecoderPictureTest, HeldPicturesStayAsDecodedAfterTheDecoderMovesOnAndIsGone) {
  ComScope com;
  TempFolder folder;
  struct Case {
    const char* name;
    const char* size;
    int width, height;
    std::vector<std::string> codec;
    Decoder decoder;
  };
  const Case cases[] = {
      {"h264.mkv", "638x358", 638, 358, {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "2"}, kAvc},
      {"h264-wide.mkv", "1000x202", 1000, 202, {"-c:v", "libx264", "-preset", "ultrafast"}, kAvc},
      {"mpeg2.mpg",
       "638x358",
       638,
       358,
       {"-c:v", "mpeg2video", "-f", "vob"},
       {"MPCVideoDec.ax", CLSID_Mpeg2VideoDecoder}},
  };
  constexpr size_t kHeld = 2;  // the decoder's four output samples leave it two to go on with
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (folder.Path() / c.name).string();
    std::vector<std::string> make = {
        "ffmpeg", "-nostdin", "-v", "error",
        "-f",     "lavfi",    "-i", std::string("testsrc2=size=") + c.size + ":rate=25:duration=2"};
    make.insert(make.end(), c.codec.begin(), c.codec.end());
    make.push_back(file);
    ASSERT_EQ(orxtest::RunProcess(make).exitCode, 0);
    const std::string raw = (folder.Path() / "first.yuv").string();
    ASSERT_EQ(orxtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file, "-frames:v",
                                   std::to_string(kHeld), "-f", "rawvideo", "-pix_fmt", "yuv420p", raw})
                  .exitCode,
              0);
    const std::vector<uint8_t> expected = folder.Read("first.yuv");
    const size_t pictureBytes = size_t(c.width) * c.height + 2 * size_t(c.width / 2) * (c.height / 2);
    ASSERT_EQ(expected.size(), kHeld * pictureBytes);

    auto* sink = new HoldingSink(kHeld);
    ComPtr<IBaseFilter> sinkFilter(sink);
    {
      auto* source = new AvPacketSource(file);
      ComPtr<IBaseFilter> sourceFilter(source);
      DecoderGraph graph;
      ComPtr<IBaseFilter> decoder = CreateDecoder(c.decoder.file, c.decoder.clsid);
      graph.Add(sourceFilter.Get(), u"source");
      graph.Add(decoder.Get(), u"decoder");
      graph.Add(sinkFilter.Get(), u"sink");
      ASSERT_EQ(graph.Connect(source->VideoPin(), decoder.Get()), S_OK);
      ASSERT_EQ(graph.Connect(decoder.Get(), sinkFilter.Get()), S_OK);
      EXPECT_TRUE(sink->InputPin()->IsReadOnly()) << "the decoder's frames are offered read-only";
      ASSERT_EQ(graph.RunToEnd(kRunTimeoutMs), EC_COMPLETE);
      graph.control->Stop();
      EXPECT_EQ(sink->samples, 50);
    }  // the decoder, its graph and its pool are gone; the held samples are all that is left
    ASSERT_EQ(sink->held.size(), kHeld);
    for (size_t i = 0; i < kHeld; ++i)
      EXPECT_TRUE(sink->Held(i, c.width, c.height) ==
                  std::vector<uint8_t>(expected.begin() + i * pictureBytes, expected.begin() + (i + 1) * pictureBytes))
          << "picture " << i;
    sink->ReleaseHeld();
  }
}

// A stream whose pictures change size midway (two H.264 streams of different sizes one
// after the other): every picture is delivered at the agreed size, the later ones scaled
// into it, none a stale or blank buffer (both parts are white to their last pixel).
TEST(DecoderPictureTest, PicturesOfAnotherSizeMidStreamAreScaledIntoTheAgreedLayout) {
  ComScope com;
  TempFolder folder;
  for (const auto& [name, size] : {std::pair{"a.h264", "320x240"}, std::pair{"b.h264", "160x120"}}) {
    ASSERT_EQ(orxtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                   std::string("color=c=white:size=") + size + ":rate=25:duration=1", "-c:v", "libx264",
                                   "-preset", "ultrafast", "-bf", "0", (folder.Path() / name).string()})
                  .exitCode,
              0);
  }
  std::vector<uint8_t> joined = folder.Read("a.h264");
  const std::vector<uint8_t> second = folder.Read("b.h264");
  joined.insert(joined.end(), second.begin(), second.end());
  folder.Write("joined.h264", joined);

  auto* sink = new HoldingSink(0);
  ComPtr<IBaseFilter> sinkFilter(sink);
  auto* source = new AvPacketSource((folder.Path() / "joined.h264").string());
  ComPtr<IBaseFilter> sourceFilter(source);
  ASSERT_TRUE(source->Opened());
  DecoderGraph graph;
  ComPtr<IBaseFilter> decoder = CreateDecoder(kAvc.file, kAvc.clsid);
  graph.Add(sourceFilter.Get(), u"source");
  graph.Add(decoder.Get(), u"decoder");
  graph.Add(sinkFilter.Get(), u"sink");
  ASSERT_EQ(graph.Connect(source->VideoPin(), decoder.Get()), S_OK);
  ASSERT_EQ(graph.Connect(decoder.Get(), sinkFilter.Get()), S_OK);
  ASSERT_EQ(graph.RunToEnd(kRunTimeoutMs), EC_COMPLETE);
  graph.control->Stop();
  EXPECT_EQ(sink->samples, 50);
  for (size_t i = 0; i < sink->corners.size(); ++i) EXPECT_NEAR(sink->corners[i], 235, 2) << "picture " << i;
}

}  // namespace
