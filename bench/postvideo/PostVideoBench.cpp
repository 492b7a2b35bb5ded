// The post-video filter's cost per 1080p picture: the pipeline (crop, scale, overlays) on a
// 1920 x 1080 YV12 source, scaled to 1280 x 720 and kept at 1920 x 1080,
//   1. with scaling alone (no overlay), and
//   2. with every overlay on: a 300 x 120 logo with alpha, a scrolling Chinese declaration
//      with outline, and a two-line Chinese subtitle due on every picture.
// Picture times advance by 40 ms per iteration, so the declaration moves and libass sees a
// new time on every picture. After the runs the cost of the overlays is printed as a ratio
// to scaling alone; overlays blend only the regions they cover and draw their bitmaps once,
// so the ratio should stay close to 1.
//
// Scaling alone is also run into an output laid out as the filter's own output samples are
// (rows padded to 64-byte multiples, 64-byte aligned: swscale writes the picture straight
// into it) against the tight test picture (scaled into the scaler's own picture, then
// copied), in the same process, and the ratio printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "components/postvideo/PostVideoPipeline.h"
#include "tests/components/postvideo/OverlayTestPictures.h"

namespace {

constexpr int64_t kFrame = 400'000;

std::map<std::string, double> g_nsPerPicture;

// A folder with the overlay files, made once.
const std::filesystem::path& OverlayFiles() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "orx-postvideo-bench";
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> rgba(300 * 120 * 4);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 300; ++x) {
        uint8_t* p = &rgba[(size_t(y) * 300 + x) * 4];
        p[0] = uint8_t(x), p[1] = uint8_t(y * 2), p[2] = 200, p[3] = uint8_t(x * 255 / 299);
      }
    overlaytest::WritePng((dir / "logo.png").string(), rgba, 300, 120);
    std::FILE* srt = std::fopen((dir / "film.srt").string().c_str(), "wb");
    std::fputs("1\n00:00:00,000 --> 10:00:00,000\n这是第一行中文字幕\n第二行 The second line\n\n", srt);
    std::fclose(srt);
    return dir;
  }();
  return folder;
}

void SetUpOverlays(PostVideoPipeline& pipeline) {
  const std::filesystem::path& dir = OverlayFiles();
  std::string error;
  if (!pipeline.Logo().SetPicture((dir / "logo.png").string(), &error))
    std::fprintf(stderr, "logo: %s\n", error.c_str());
  pipeline.Logo().SetPosition(40, 40);
  pipeline.Declaration().SetText(u"本视频仅供学习交流使用 Declaration");
  pipeline.Declaration().SetFont(overlaytest::Font(u"黑体", 40), &error);
  pipeline.Declaration().SetPosition(0, 200);
  pipeline.Declaration().SetScroll(-80, true);
  if (!pipeline.Subtitle().Load((dir / "film.srt").string(), &error))
    std::fprintf(stderr, "subtitle: %s\n", error.c_str());
  pipeline.Subtitle().SetFont(overlaytest::Font(u"宋体", 48), &error);
}

// An output picture laid out as the filter's output samples are.
struct PaddedPicture {
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
  YV12Picture view;
  PaddedPicture(int width, int height) {
    const size_t size = *YV12BufferSize(PaddedStride(width), height);
    bytes.reset(static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64)));
    view = *ViewYV12(bytes.get(), size, PaddedStride(width), width, height);
  }
};

void RunPipeline(benchmark::State& state, const char* name, int outWidth, int outHeight, bool overlays,
                 bool padded = false) {
  PostVideoPipeline pipeline;
  pipeline.SetOutputSize(outWidth, outHeight);
  if (overlays) SetUpOverlays(pipeline);
  overlaytest::TestPicture in(1920, 1080, 90, 110, 140);
  overlaytest::TestPicture tight(outWidth, outHeight, 0);
  PaddedPicture sample(outWidth, outHeight);
  const YV12Picture& out = padded ? sample.view : tight.view;
  int64_t time = 0;
  int64_t pictures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pipeline.Process(in.view, out, time);
    benchmark::DoNotOptimize(out.y);
    time += kFrame;
    ++pictures;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  g_nsPerPicture[name] = ns / double(std::max<int64_t>(pictures, 1));
}

void BM_To720_ScalingAlone(benchmark::State& s) { RunPipeline(s, "720 scaling", 1280, 720, false); }
void BM_To720_ScalingIntoSample(benchmark::State& s) { RunPipeline(s, "720 into sample", 1280, 720, false, true); }
void BM_To720_AllOverlays(benchmark::State& s) { RunPipeline(s, "720 overlays", 1280, 720, true); }
void BM_Keep1080_ScalingAlone(benchmark::State& s) { RunPipeline(s, "1080 scaling", 1920, 1080, false); }
void BM_Keep1080_AllOverlays(benchmark::State& s) { RunPipeline(s, "1080 overlays", 1920, 1080, true); }

BENCHMARK(BM_To720_ScalingAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_To720_ScalingIntoSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_To720_AllOverlays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keep1080_ScalingAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keep1080_AllOverlays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* size : {"720", "1080"}) {
    const double plain = g_nsPerPicture[std::string(size) + " scaling"];
    const double all = g_nsPerPicture[std::string(size) + " overlays"];
    if (plain > 0 && all > 0)
      std::printf("1080p source to %s: scaling alone %.2f ms, all overlays %.2f ms per picture, ratio %.2f\n", size,
                  plain / 1e6, all / 1e6, all / plain);
  }
  const double tightScale = g_nsPerPicture["720 scaling"], directScale = g_nsPerPicture["720 into sample"];
  if (tightScale > 0 && directScale > 0)
    std::printf(
        "1080p source to 720: into a tight picture %.2f ms, straight into a padded sample %.2f ms, ratio %.2f\n",
        tightScale / 1e6, directScale / 1e6, directScale / tightScale);
  return 0;
}
