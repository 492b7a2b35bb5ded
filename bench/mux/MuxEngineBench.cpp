// Mux engine throughput: forty seconds of media (8 Mbit/s video in 40 KB frames at 25 fps,
// and 44.1 kHz audio in 400-byte packets) fed by two producer threads, written
//   1. to a null sink (the engine's own cost: copies, queues, threads, interleaving),
//   2. to a file with pwrite at the engine's offsets, then fdatasync,
//   3. as a plain sequential write() of the same bytes (packet headers and payloads, same
//      order) to a file in the same folder, then fdatasync — the baseline.
// The files go into $ORX_BENCH_DIR, or the current folder. After the runs the ratio of (2)
// to (3) is printed; the goal is at least 0.8.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mux/CMux.h"
#include "mux/MuxMediaType.h"

namespace {

constexpr int kSeconds = 40;  // long enough that starting a run (pool allocation) is amortised
constexpr int kVideoFrames = 25 * kSeconds;
constexpr int kVideoBytes = 40000;
constexpr int kAudioPackets = 44100 * kSeconds / 1024;
constexpr int kAudioBytes = 400;
constexpr int64_t kVideoFrameTime = 400000;
constexpr int64_t kAudioPacketTime = 1024 * 10000000ll / 44100;

std::filesystem::path BenchDir() {
  const char* dir = std::getenv("ORX_BENCH_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// Best throughput (bytes per second) of the file benchmarks, for the final comparison.
double g_engineToFile = 0;
double g_sequential = 0;

class BenchSink : public CMuxNotify {
 public:
  explicit BenchSink(int fd) : fd_(fd) {}
  int32_t OnMuxWrite(uint64_t offset, int32_t length, const uint8_t* data) override {
    bytes_ += uint64_t(length);
    if (fd_ >= 0 && pwrite(fd_, data, size_t(length), off_t(offset)) != length) return -1;
    return 0;
  }
  int32_t OnMuxEnd() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    cv_.notify_all();
    return 0;
  }
  void WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return ended_; });
    ended_ = false;
  }
  uint64_t bytes_ = 0;

 private:
  int fd_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};

MuxStreamDesc VideoDesc() {
  std::vector<uint8_t> vih(88, 0);
  const uint32_t bitRate = 8000000;
  std::memcpy(&vih[32], &bitRate, 4);
  std::memcpy(&vih[40], &kVideoFrameTime, 8);
  const char names[32] = "H264";
  MuxStreamDesc d;
  DescribeMuxMediaType({kMuxMediaTypeVideo, kMuxSubtypeH264, kMuxFormatTypeVideoInfo, vih.data(), 88}, names, names, d);
  return d;
}

MuxStreamDesc AudioDesc() {
  std::vector<uint8_t> block(24, 0);
  const uint32_t rate = 44100, bitRate = 128000;
  std::memcpy(&block[4], &rate, 4);
  std::memcpy(&block[12], &bitRate, 4);
  block[20] = 2;
  const char names[32] = "VORBIS";
  MuxStreamDesc d;
  DescribeMuxMediaType({kMuxMediaTypeAudio, kMuxSubtypeVorbis, kMuxFormatTypeVorbis, block.data(), 24}, names, names,
                       d);
  return d;
}

// One run of the engine into `sink`; answers the bytes written.
uint64_t MuxOnce(CMux& mux, BenchSink& sink, const std::vector<uint8_t>& video, const std::vector<uint8_t>& audio) {
  sink.bytes_ = 0;
  mux.StartWriting();
  std::thread v([&] {
    for (int i = 0; i < kVideoFrames; ++i)
      mux.PutSample(0, video.data(), kVideoBytes, i * kVideoFrameTime, i % 25 == 0, 0);
    mux.PutEndOfStream(0);
  });
  std::thread a([&] {
    for (int i = 0; i < kAudioPackets; ++i) mux.PutSample(1, audio.data(), kAudioBytes, i * kAudioPacketTime, 1, 0);
    mux.PutEndOfStream(1);
  });
  sink.WaitForEnd();
  v.join();
  a.join();
  mux.StopWriting();
  return sink.bytes_;
}

void RunEngine(benchmark::State& state, bool toFile) {
  const auto path = BenchDir() / "orx-bench-engine.orx";
  const int fd = toFile ? open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644) : -1;
  if (toFile && fd < 0) {
    state.SkipWithError(("cannot create " + path.string()).c_str());
    return;
  }
  BenchSink sink(fd);
  std::unique_ptr<CMux> mux(CreateMux());
  mux->SetNotify(&sink);
  const MuxStreamDesc vd = VideoDesc(), ad = AudioDesc();
  mux->AddStream(&vd, nullptr);
  mux->AddStream(&ad, nullptr);
  mux->EnableStream(0, 1);
  mux->EnableStream(1, 1);
  const std::vector<uint8_t> video(kVideoBytes, 0x11), audio(kAudioBytes, 0x22);
  uint64_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    total += MuxOnce(*mux, sink, video, audio);
    if (fd >= 0) fdatasync(fd);
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed(int64_t(total));
  if (toFile) g_engineToFile = std::max(g_engineToFile, double(total) / secs);
  mux.reset();
  if (fd >= 0) {
    close(fd);
    std::filesystem::remove(path);
  }
}

void BM_EngineToNullSink(benchmark::State& state) { RunEngine(state, false); }

void BM_EngineToFile(benchmark::State& state) { RunEngine(state, true); }

// The same packet headers and payloads, in the engine's interleaved order, written with
// plain sequential write() calls.
void BM_SequentialWrite(benchmark::State& state) {
  const auto path = BenchDir() / "orx-bench-sequential.bin";
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    state.SkipWithError(("cannot create " + path.string()).c_str());
    return;
  }
  const std::vector<uint8_t> video(kVideoBytes, 0x11), audio(kAudioBytes, 0x22), head(16, 0);
  uint64_t total = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    int vi = 0, ai = 0;
    while (vi < kVideoFrames || ai < kAudioPackets) {
      const bool takeVideo =
          ai >= kAudioPackets || (vi < kVideoFrames && vi * kVideoFrameTime <= ai * kAudioPacketTime - 1000000);
      const auto& payload = takeVideo ? video : audio;
      total += uint64_t(write(fd, head.data(), head.size()));
      total += uint64_t(write(fd, payload.data(), payload.size()));
      (takeVideo ? vi : ai)++;
    }
    fdatasync(fd);
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed(int64_t(total));
  g_sequential = std::max(g_sequential, double(total) / secs);
  close(fd);
  std::filesystem::remove(path);
}

BENCHMARK(BM_EngineToNullSink)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_sequential > 0 && g_engineToFile > 0)
    std::printf("\nengine to file: %.1f MB/s, sequential write: %.1f MB/s, ratio %.2f (goal >= 0.80) in %s\n",
                g_engineToFile / 1e6, g_sequential / 1e6, g_engineToFile / g_sequential, BenchDir().c_str());
  return 0;
}
