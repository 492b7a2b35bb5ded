// Throughput of the H.264 and VP8 encoder filters against the ffmpeg command line driving
// libx264 and libvpx with the same settings on the same frames.
//
//   bench_video_encoders [WIDTH HEIGHT FRAMES]     (default 1280 720 250)
//
// ffmpeg makes the frames once (a moving test picture with noise, yuv420p) into a raw file
// in ORX_BENCH_DIR (default: the temporary folder). Both sides run as whole processes
// (bench/support/WholeProcess.h): ours is this program again with --encode, which reads
// that file frame by frame from a source filter (planes reordered to YV12) into the filter
// and renders the packets into a counting sink, in a graph without a clock; ffmpeg reads
// the same file and encodes to the null muxer. The two alternate in rounds
// ($ORX_BENCH_ROUNDS, default 3) with the load average before each; printed per encoder are
// the medians, frames per second of each and their ratio (filter / ffmpeg; the goal is at
// least 0.97) with the CPU time ratio.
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

#include "bench/support/WholeProcess.h"

namespace fs = std::filesystem;

namespace {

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

std::vector<std::string> FfmpegCommand(const Clip& clip, const std::vector<std::string>& codecArgs) {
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
  return args;
}

// This program again, encoding the clip once with the filter of `encoder` ("h264" or
// "vp8") at `speed`.
std::vector<std::string> FilterCommand(const Clip& clip, const std::string& encoder, int speed) {
  return {"/proc/self/exe",
          "--encode",
          encoder,
          std::to_string(speed),
          std::to_string(clip.width),
          std::to_string(clip.height),
          std::to_string(clip.frames),
          clip.path};
}

// Both sides in rounds, alternating; the medians and their ratios.
void Compare(const std::string& name, const Clip& clip, const std::vector<std::string>& filterCommand,
             const std::vector<std::string>& ffmpegCommand) {
  const char* roundsEnv = std::getenv("ORX_BENCH_ROUNDS");
  const int rounds = roundsEnv ? std::max(1, std::atoi(roundsEnv)) : 3;
  std::vector<bench::Measured> filter, ffmpeg;
  std::printf("%s\n", name.c_str());
  for (int round = 1; round <= rounds; ++round) {
    std::printf(" round %d of %d, load average %s\n", round, rounds, bench::LoadAverage().c_str());
    filter.push_back(bench::RunWhole(filterCommand));
    bench::Report("filter", filter.back());
    ffmpeg.push_back(bench::RunWhole(ffmpegCommand));
    bench::Report("ffmpeg", ffmpeg.back());
  }
  const bench::Measured f = bench::Median(filter), g = bench::Median(ffmpeg);
  std::printf(" medians of %d rounds (load average now %s)\n", rounds, bench::LoadAverage().c_str());
  bench::Report("filter", f);
  bench::Report("ffmpeg", g);
  if (f.status != 0 || g.status != 0) {
    std::printf("%-28s failed (filter exit %d, ffmpeg exit %d)\n", name.c_str(), f.status, g.status);
    return;
  }
  std::printf("%-28s filter %7.1f fps  ffmpeg %7.1f fps  ratio %.3f (goal >= 0.97), CPU filter/ffmpeg %.3f\n",
              name.c_str(), clip.frames / f.seconds, clip.frames / g.seconds, g.seconds / f.seconds,
              f.cpuSeconds / g.cpuSeconds);
}

template <class Filter>
ComPtr<IBaseFilter> Make() {
  HRESULT hr = S_OK;
  ComPtr<IBaseFilter> filter;
  Filter::CreateInstance(nullptr, &hr)
      ->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
  return filter;
}

ComPtr<IBaseFilter> MakeH264(int speed) {
  ComPtr<IBaseFilter> filter = Make<CH264EncoderFilter>();
  ComPtr<IH264EncoderSettings> s;
  filter.As(&s);
  s->SetPreset(speed, 0);
  s->SetRateControl(kH264RateAverageBitrate);
  s->SetBitrate(kBitrateKbps);
  s->SetMaxKeyInterval(kKeyMax);
  s->SetMinKeyInterval(kKeyMin);
  return filter;
}

ComPtr<IBaseFilter> MakeVp8(int speed) {
  ComPtr<IBaseFilter> filter = Make<CVp8EncoderFilter>();
  ComPtr<IVp8EncoderSettings> s;
  filter.As(&s);
  Vp8EncoderSettingsRecord r{};
  s->GetSettings(&r);
  r.bitrateKbps = kBitrateKbps;
  r.keyFrameInterval = kKeyMax;
  r.speed = speed;
  s->SetSettings(&r);
  return filter;
}

void BenchH264(const Clip& clip, int speed, const char* preset) {
  Compare(std::string("H.264 ") + preset, clip, FilterCommand(clip, "h264", speed),
          FfmpegCommand(clip, {"-c:v", "libx264", "-preset", preset, "-b:v", std::to_string(kBitrateKbps) + "k", "-g",
                               std::to_string(kKeyMax), "-keyint_min", std::to_string(kKeyMin)}));
}

void BenchVp8(const Clip& clip, int speed, int cpuUsed) {
  // The filter's thread count for this picture: the CPUs this process may use, at most 4,
  // at most one per 4 macroblock rows.
  const int threads = std::max(1, std::min({UsableCpuCount(), 4, (clip.height + 15) / 16 / 4}));
  Compare("VP8 speed " + std::to_string(speed), clip, FilterCommand(clip, "vp8", speed),
          FfmpegCommand(clip, {"-c:v",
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
                               "0"}));
}

// The --encode child: ENCODER SPEED WIDTH HEIGHT FRAMES FILE, one run of the filter.
int EncodeOnce(char** argv) {
  const std::string encoder = argv[2];
  const int speed = std::atoi(argv[3]);
  const Clip clip{argv[7], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
  CoInitialize(nullptr);
  size_t bytes = 0;
  double seconds = -1;
  {
    ComPtr<IBaseFilter> filter = encoder == "vp8" ? MakeVp8(speed) : MakeH264(speed);
    seconds = RunFilter(clip, filter.Get(), &bytes);
  }
  CoUninitialize();
  return seconds > 0 && bytes > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "--encode") return EncodeOnce(argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
