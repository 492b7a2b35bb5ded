// Throughput of the H.264 and VP8 encoder filters against the ffmpeg command line driving
// libx264 and libvpx with the same settings on the same frames, in one run.
//
//   bench_video_encoders [WIDTH HEIGHT FRAMES]     (default 1280 720 250)
//
// ffmpeg makes the frames once (a moving test picture with noise, yuv420p) into a raw file
// in ORX_BENCH_DIR (default: the temporary folder). The filter run reads that file frame by
// frame from a source filter (planes reordered to YV12) and renders the packets into a
// counting sink, in a graph without a clock; the ffmpeg run reads the same file and
// encodes to the null muxer. Both times are wall-clock times of the whole run; each side
// runs twice, alternating, and its better time counts, so that a burst of load from other
// processes does not decide the ratio. Printed per encoder: frames per second of each and
// their ratio (filter / ffmpeg; the goal is at least 0.97).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "components/h264enc/CH264EncoderFilter.h"
#include "components/vp8enc/CVp8EncoderFilter.h"
#include "platform/com/Com.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/kernel/CpuBudget.h"
#include "tests/support/FilterPins.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 2;

constexpr REFERENCE_TIME kFrame = 400000;  // 25 frames per second
constexpr int kBitrateKbps = 2000;
constexpr int kKeyMax = 30, kKeyMin = 15;  // what the program gives for key-frame interval 15

struct Clip {
  std::string path;
  int width, height, frames;
  size_t FrameSize() const { return size_t(width) * height * 3 / 2; }
};

// Reads the raw yuv420p file and delivers each frame as YV12 (Y, V, U).
class RawFileSource : public CSource {
 public:
  explicit RawFileSource(const Clip& clip) : CSource(u"Raw file source", nullptr, GUID_NULL), clip_(clip) {
    HRESULT hr = S_OK;
    new Stream(this, &hr);  // the pin adds itself to the filter, which owns it
  }

 private:
  class Stream final : public CSourceStream {
   public:
    Stream(RawFileSource* source, HRESULT* phr) : CSourceStream(u"Raw stream", phr, source, u"Out"), s_(source) {}

    HRESULT GetMediaType(CMediaType* type) override {
      const Clip& c = s_->clip_;
      type->SetType(&MEDIATYPE_Video);
      type->SetSubtype(&MEDIASUBTYPE_YV12);
      type->SetFormatType(&FORMAT_VideoInfo);
      auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
      vih->AvgTimePerFrame = kFrame;
      vih->bmiHeader = {sizeof(BITMAPINFOHEADER), c.width, c.height, 1, 12, MEDIASUBTYPE_YV12.Data1,
                        DWORD(c.FrameSize()),     0,       0,        0, 0};
      type->SetSampleSize(ULONG(c.FrameSize()));
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
      ALLOCATOR_PROPERTIES wanted{4, LONG(s_->clip_.FrameSize()), 1, 0}, actual{};
      return allocator->SetProperties(&wanted, &actual);
    }
    HRESULT OnThreadStartPlay() override {
      in_.open(s_->clip_.path, std::ios::binary);
      next_ = 0;
      return in_ ? S_OK : E_FAIL;
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
      const Clip& c = s_->clip_;
      if (next_ >= c.frames) return S_FALSE;
      BYTE* out = nullptr;
      sample->GetPointer(&out);
      const size_t luma = size_t(c.width) * c.height, chroma = luma / 4;
      // yuv420p is Y U V; YV12 is Y V U.
      in_.read(reinterpret_cast<char*>(out), std::streamsize(luma));
      in_.read(reinterpret_cast<char*>(out + luma + chroma), std::streamsize(chroma));
      in_.read(reinterpret_cast<char*>(out + luma), std::streamsize(chroma));
      if (!in_) return E_FAIL;
      REFERENCE_TIME start = next_ * kFrame, stop = start + kFrame;
      sample->SetTime(&start, &stop);
      sample->SetActualDataLength(LONG(c.FrameSize()));
      ++next_;
      return S_OK;
    }

   private:
    RawFileSource* s_;
    std::ifstream in_;
    int next_ = 0;
  };

  Clip clip_;
};

class CountingSink : public CBaseRenderer {
 public:
  CountingSink() : CBaseRenderer(GUID_NULL, u"Counting sink", nullptr, nullptr) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    bytes_ += size_t(sample->GetActualDataLength());
    ++packets_;
    return S_OK;
  }
  size_t bytes_ = 0;
  int packets_ = 0;
};

using orxtest::PinAt;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs source → encoder → sink to its end; the wall time, or a negative number on failure.
double RunFilter(const Clip& clip, IBaseFilter* encoder, size_t* bytes) {
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(graph.GetAddressOf()))))
    return -1;
  ComPtr<IMediaFilter> clock;
  graph.As(&clock);
  clock->SetSyncSource(nullptr);
  auto* sink = new CountingSink;
  ComPtr<IBaseFilter> sinkFilter(static_cast<IBaseFilter*>(sink));
  ComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(new RawFileSource(clip)));
  graph->AddFilter(source.Get(), u"source");
  graph->AddFilter(encoder, u"encoder");
  graph->AddFilter(sinkFilter.Get(), u"sink");
  if (FAILED(graph->ConnectDirect(PinAt(source.Get(), 0).Get(), PinAt(encoder, 0).Get(), nullptr)) ||
      FAILED(graph->ConnectDirect(PinAt(encoder, 1).Get(), PinAt(sinkFilter.Get(), 0).Get(), nullptr)))
    return -1;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  graph.As(&control);
  graph.As(&events);
  const auto start = std::chrono::steady_clock::now();
  if (FAILED(control->Run())) return -1;
  LONG code = 0;
  const HRESULT waited = events->WaitForCompletion(INFINITE, &code);
  const double elapsed = Seconds(start);
  control->Stop();
  *bytes = sink->bytes_;
  return SUCCEEDED(waited) && code == EC_COMPLETE && sink->packets_ == clip.frames ? elapsed : -1;
}

int RunProcess(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double RunFfmpeg(const Clip& clip, const std::vector<std::string>& codecArgs) {
  std::vector<std::string> args = {"ffmpeg",
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "rawvideo",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-s",
                                   std::to_string(clip.width) + "x" + std::to_string(clip.height),
                                   "-r",
                                   "25",
                                   "-i",
                                   clip.path};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  args.insert(args.end(), {"-f", "null", "-"});
  const auto start = std::chrono::steady_clock::now();
  return RunProcess(args) == 0 ? Seconds(start) : -1;
}

void Report(const char* name, const Clip& clip, double filter, size_t bytes, double ffmpeg) {
  if (filter <= 0 || ffmpeg <= 0) {
    std::printf("%-28s failed (filter %.2f s, ffmpeg %.2f s)\n", name, filter, ffmpeg);
    return;
  }
  const double filterFps = clip.frames / filter, ffmpegFps = clip.frames / ffmpeg;
  std::printf("%-28s filter %7.1f fps (%6.0f kbit/s)  ffmpeg %7.1f fps  ratio %.3f\n", name, filterFps,
              bytes * 8.0 / (clip.frames * kFrame / 1e7) / 1000, ffmpegFps, filterFps / ffmpegFps);
}

// Both sides kRounds times, alternating; the better time of each.
void Compare(const char* name, const Clip& clip, IBaseFilter* filter, const std::vector<std::string>& ffmpegArgs) {
  double filterBest = -1, ffmpegBest = -1;
  size_t bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double f = RunFilter(clip, filter, &bytes);
    const double g = RunFfmpeg(clip, ffmpegArgs);
    if (f < 0 || g < 0) {
      Report(name, clip, f, bytes, g);
      return;
    }
    filterBest = filterBest < 0 ? f : std::min(filterBest, f);
    ffmpegBest = ffmpegBest < 0 ? g : std::min(ffmpegBest, g);
  }
  Report(name, clip, filterBest, bytes, ffmpegBest);
}

template <class Filter>
ComPtr<IBaseFilter> Make() {
  HRESULT hr = S_OK;
  ComPtr<IBaseFilter> filter;
  Filter::CreateInstance(nullptr, &hr)
      ->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
  return filter;
}

void BenchH264(const Clip& clip, int speed, const char* preset) {
  ComPtr<IBaseFilter> filter = Make<CH264EncoderFilter>();
  ComPtr<IH264EncoderSettings> s;
  filter.As(&s);
  s->SetPreset(speed, 0);
  s->SetRateControl(kH264RateAverageBitrate);
  s->SetBitrate(kBitrateKbps);
  s->SetMaxKeyInterval(kKeyMax);
  s->SetMinKeyInterval(kKeyMin);
  Compare((std::string("H.264 ") + preset).c_str(), clip, filter.Get(),
          {"-c:v", "libx264", "-preset", preset, "-b:v", std::to_string(kBitrateKbps) + "k", "-g",
           std::to_string(kKeyMax), "-keyint_min", std::to_string(kKeyMin)});
}

void BenchVp8(const Clip& clip, int speed, int cpuUsed) {
  ComPtr<IBaseFilter> filter = Make<CVp8EncoderFilter>();
  ComPtr<IVp8EncoderSettings> s;
  filter.As(&s);
  Vp8EncoderSettingsRecord r{};
  s->GetSettings(&r);
  r.bitrateKbps = kBitrateKbps;
  r.keyFrameInterval = kKeyMax;
  r.speed = speed;
  s->SetSettings(&r);
  // The filter's thread count for this picture: the CPUs this process may use, at most 4,
  // at most one per 4 macroblock rows.
  const int threads = std::max(1, std::min({UsableCpuCount(), 4, (clip.height + 15) / 16 / 4}));
  Compare(("VP8 speed " + std::to_string(speed)).c_str(), clip, filter.Get(),
          {"-c:v",
           "libvpx",
           "-b:v",
           std::to_string(kBitrateKbps) + "k",
           "-g",
           std::to_string(kKeyMax),
           "-keyint_min",
           "0",
           "-deadline",
           "good",
           "-cpu-used",
           std::to_string(cpuUsed),
           "-threads",
           std::to_string(threads),
           "-slices",
           "8",
           "-qmin",
           "4",
           "-qmax",
           "63",
           "-lag-in-frames",
           "0",
           "-auto-alt-ref",
           "0"});
}

}  // namespace

int main(int argc, char** argv) {
  Clip clip{"", 1280, 720, 250};
  if (argc == 4) {
    clip.width = std::atoi(argv[1]);
    clip.height = std::atoi(argv[2]);
    clip.frames = std::atoi(argv[3]);
  }
  const char* dir = std::getenv("ORX_BENCH_DIR");
  const fs::path folder = dir ? fs::path(dir) : fs::temp_directory_path();
  clip.path = (folder / ("orx-encoder-bench-" + std::to_string(getpid()) + ".yuv")).string();
  const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
  if (RunProcess({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=" + size + ":rate=25", "-vf", "noise=alls=12:allf=t", "-frames:v",
                  std::to_string(clip.frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", clip.path}) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the frames\n");
    return 1;
  }
  CoInitialize(nullptr);
  std::printf("%s, %d frames, %d kbit/s, key frames every %d..%d\n", size.c_str(), clip.frames, kBitrateKbps, kKeyMin,
              kKeyMax);
  BenchH264(clip, kH264SpeedFirst + 2, "veryfast");
  BenchH264(clip, kH264SpeedFirst + 5, "medium");
  BenchVp8(clip, 1, 2);
  BenchVp8(clip, 2, 4);
  CoUninitialize();
  fs::remove(clip.path);
  return 0;
}
