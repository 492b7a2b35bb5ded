// Splitter + video decoder throughput on a 1080p H.264 clip against `ffmpeg -threads 0 -i
// clip -an -f null -` decoding the same file, both as whole processes (start, library
// loading, decoding, exit; bench/support/WholeProcess.h): our side is this program again
// with --graph, which builds File Reader -> MP4 splitter -> "Core-AVC" -> a counting
// renderer without a clock and runs it to EC_COMPLETE. When the MP4 splitter's plugin file
// is not built, the test source that reads packets with libavformat stands in for reader
// and splitter.
//
// The clip (10 s, 1920x1080, 25 fps, x264 "veryfast" with B-frames) is made once with the
// ffmpeg command line into $ORX_BENCH_DIR (or the current folder). The two commands
// alternate in rounds ($ORX_BENCH_ROUNDS, default 5) with the load average before each;
// printed are the medians, the pictures per second of each, and the throughput ratio
// (ffmpeg's wall time / ours; the goal is at least 0.95) with the CPU time ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/FileInterfaces.h"
#include "platform/kernel/WString.h"
#include "tests/components/decoder/AvPacketSource.h"
#include "tests/components/decoder/CountingSink.h"
#include "tests/components/decoder/DecoderGraph.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/support/RunProcess.h"

#include "bench/support/WholeProcess.h"

namespace {

constexpr CLSID kMp4Splitter = MakeGuid("61F47056-E400-43D3-AF1E-AB7DFFD4C4AD");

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

// The --graph child: one run of the graph; prints what it decoded.
int RunGraphOnce(const std::string& clip) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int pictures = 0;
  bool usedSplitter = false;
  const double seconds = GraphSeconds(clip, &pictures, &usedSplitter);
  std::printf("%s: %d pictures in %.3f s from Run to the end of the stream\n",
              usedSplitter ? "File Reader + MP4 splitter" : "libavformat test source (no splitter built)", pictures,
              seconds);
  CoUninitialize();
  return pictures > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--graph") return RunGraphOnce(argv[2]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string clip = MakeClip();
  // The child's own report, once: which source it used and how many pictures came.
  const auto probe = orxtest::RunProcess({"/proc/self/exe", "--graph", clip});
  std::printf("%s", probe.output.c_str());
  if (probe.exitCode != 0) return 1;
  const char* roundsEnv = std::getenv("ORX_BENCH_ROUNDS");
  const int rounds = roundsEnv ? std::max(1, std::atoi(roundsEnv)) : 5;
  const std::vector<std::vector<std::string>> commands = {
      {"/proc/self/exe", "--graph", clip},
      {"ffmpeg", "-nostdin", "-v", "error", "-threads", "0", "-i", clip, "-an", "-f", "null", "-"}};
  const char* const names[] = {"splitter + Core-AVC graph", "ffmpeg -threads 0 -f null"};
  std::vector<std::vector<bench::Measured>> series(commands.size());
  for (int round = 1; round <= rounds; ++round) {
    std::printf(" round %d of %d, load average %s\n", round, rounds, bench::LoadAverage().c_str());
    for (size_t i = 0; i < commands.size(); ++i) {
      series[i].push_back(bench::RunWhole(commands[i]));
      bench::Report(names[i], series[i].back());
    }
  }
  std::printf(" medians of %d rounds (load average now %s)\n", rounds, bench::LoadAverage().c_str());
  const bench::Measured ours = bench::Median(series[0]), theirs = bench::Median(series[1]);
  bench::Report(names[0], ours);
  bench::Report(names[1], theirs);
  std::printf(
      "throughput ratio (ffmpeg wall / graph wall, whole processes): %.3f (goal >= 0.95), CPU graph/ffmpeg: %.3f\n",
      theirs.seconds / ours.seconds, ours.cpuSeconds / theirs.cpuSeconds);
  return ours.status == 0 && theirs.status == 0 ? 0 : 1;
}
