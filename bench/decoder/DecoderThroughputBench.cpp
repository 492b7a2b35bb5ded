// Splitter + video decoder throughput on a 1080p H.264 clip, against `ffmpeg -threads 0
// -i clip -an -f null -` decoding the same file, in one run; prints both rates and their
// ratio (ours / ffmpeg's; the goal is at least 0.95).
//
// The clip (10 s, 1920x1080, 25 fps, x264 "veryfast" with B-frames) is made once with the
// ffmpeg command line into $ORX_BENCH_DIR (or the current folder). Our side is a graph:
// File Reader -> MP4 splitter -> "Core-AVC" -> a counting renderer without a clock, timed
// from Run to EC_COMPLETE. When the MP4 splitter's plugin file is not built, the test
// source that reads packets with libavformat stands in for reader and splitter.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/FileInterfaces.h"
#include "platform/kernel/WString.h"
#include "tests/components/decoder/AvPacketSource.h"
#include "tests/components/decoder/CountingSink.h"
#include "tests/components/decoder/DecoderGraph.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/support/RunProcess.h"

namespace {

constexpr CLSID kMp4Splitter = MakeGuid("61F47056-E400-43D3-AF1E-AB7DFFD4C4AD");
constexpr int kRuns = 3;  // best of three on each side: the machine is shared

using Clock = std::chrono::steady_clock;

std::string MakeClip() {
  const char* dir = std::getenv("ORX_BENCH_DIR");
  const std::filesystem::path clip = std::filesystem::path(dir ? dir : ".") / "decoder_bench_1080p.mp4";
  if (std::filesystem::exists(clip)) return clip.string();
  std::printf("making %s ...\n", clip.c_str());
  auto r = orxtest::RunProcess({"ffmpeg",
                                "-nostdin",
                                "-v",
                                "error",
                                "-y",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc2=size=1920x1080:rate=25:duration=10",
                                "-vf",
                                "noise=alls=8:allf=t",
                                "-c:v",
                                "libx264",
                                "-preset",
                                "veryfast",
                                "-bf",
                                "3",
                                "-pix_fmt",
                                "yuv420p",
                                clip.string()});
  if (r.exitCode != 0) {
    std::fprintf(stderr, "ffmpeg could not make the clip:\n%s\n", r.output.c_str());
    std::exit(1);
  }
  return clip.string();
}

double FfmpegSeconds(const std::string& clip) {
  const auto start = Clock::now();
  auto r =
      orxtest::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-threads", "0", "-i", clip, "-an", "-f", "null", "-"});
  if (r.exitCode != 0) {
    std::fprintf(stderr, "ffmpeg failed:\n%s\n", r.output.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The video output pin of the MP4 splitter reading `clip`, added to `graph`; empty when
// the splitter is not built or does not take the file.
ComPtr<IPin> SplitterVideoPin(dectest::DecoderGraph& graph, const std::string& clip) {
  static FilterDllFile splitterFile("MP4Splitter.ax");
  ComPtr<IBaseFilter> splitter = splitterFile.Create<IBaseFilter>(kMp4Splitter);
  ComPtr<IBaseFilter> reader;
  CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(reader.GetAddressOf()));
  ComPtr<IFileSourceFilter> load;
  if (!splitter || !reader || FAILED(reader.As(&load)) || FAILED(load->Load(Utf8ToWide(clip).c_str(), nullptr)))
    return nullptr;
  graph.Add(reader.Get(), u"File Reader");
  graph.Add(splitter.Get(), u"MPC_mpeg4 spliter");
  if (FAILED(graph.Connect(reader.Get(), splitter.Get()))) return nullptr;
  ComPtr<IEnumPins> pins;
  splitter->EnumPins(pins.GetAddressOf());
  for (IPin* pin = nullptr; pins && pins->Next(1, &pin, nullptr) == S_OK;) {
    ComPtr<IPin> held;
    held.Attach(pin);
    ComPtr<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(held->EnumMediaTypes(types.GetAddressOf())) || types->Next(1, &type, nullptr) != S_OK) continue;
    const bool video = type->majortype == MEDIATYPE_Video;
    DeleteMediaType(type);
    if (video) return held;
  }
  return nullptr;
}

// One run of our graph; the seconds from Run to EC_COMPLETE, and how many pictures came.
double GraphSeconds(const std::string& clip, int* pictures, bool* usedSplitter) {
  static FilterDllFile decoderFile("CoreAVC.ax");
  dectest::DecoderGraph graph;
  ComPtr<IPin> videoOut = SplitterVideoPin(graph, clip);
  ComPtr<IBaseFilter> standIn;
  *usedSplitter = videoOut != nullptr;
  if (!videoOut) {
    auto* source = new dectest::AvPacketSource(clip);
    standIn = source;
    graph.Add(standIn.Get(), u"source");
    videoOut = source->VideoPin();
  }
  ComPtr<IBaseFilter> decoder = decoderFile.Create<IBaseFilter>(CLSID_AvcDecoder);
  auto* sink = new dectest::CountingSink(true);
  ComPtr<IBaseFilter> sinkFilter(sink);
  graph.Add(decoder.Get(), u"Core-AVC");
  graph.Add(sinkFilter.Get(), u"sink");
  if (FAILED(graph.Connect(videoOut.Get(), decoder.Get())) || FAILED(graph.Connect(decoder.Get(), sinkFilter.Get()))) {
    std::fprintf(stderr, "the graph could not be connected\n");
    std::exit(1);
  }
  const auto start = Clock::now();
  const LONG end = graph.RunToEnd(600000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (end != EC_COMPLETE) {
    std::fprintf(stderr, "the graph ended with event %ld\n", long(end));
    std::exit(1);
  }
  graph.control->Stop();
  std::lock_guard<std::mutex> hold(sink->lock);
  *pictures = sink->samples;
  return seconds;
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const std::string clip = MakeClip();
  double ours = 1e9, theirs = 1e9;
  int pictures = 0;
  bool usedSplitter = false;
  for (int i = 0; i < kRuns; ++i) {
    theirs = std::min(theirs, FfmpegSeconds(clip));
    ours = std::min(ours, GraphSeconds(clip, &pictures, &usedSplitter));
  }
  std::printf("source: %s\n",
              usedSplitter ? "File Reader + MP4 splitter" : "libavformat test source (no splitter built)");
  std::printf("pictures: %d\n", pictures);
  std::printf("ffmpeg -threads 0 -f null: %.3f s (%.1f fps)\n", theirs, pictures / theirs);
  std::printf("splitter + Core-AVC graph: %.3f s (%.1f fps)\n", ours, pictures / ours);
  std::printf("throughput ratio (graph / ffmpeg): %.3f (goal >= 0.95)\n", theirs / ours);
  CoUninitialize();
  return 0;
}
