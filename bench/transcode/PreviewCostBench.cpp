// The cost of "预览" on a task that runs in a worker process (PreviewRing.h): the same task
// run to its end in a worker with the preview off and with it on (the worker scaling ten
// pictures a second into its ring, this process reading the ring every 100 ms as the
// window does), alternating, in rounds. Measured per run: the wall time from starting the
// worker to its task's end, and the CPU time of the whole worker process (user + system,
// from its reaping); this process's own CPU time for reading the ring is printed apart.
// The goal: preview on costs under 2 % of wall and worker CPU time (medians).
//
// The source is a 1080p H.264 clip of 20 s (probing picks the HD level: 1280x720 x264),
// the worker gets half the usable CPUs as its thread budget (a run of two tasks at once).
// Files go into $ORX_BENCH_DIR or a folder under /tmp; $ORX_BENCH_ROUNDS sets the number
// of rounds (5).
#include "bench/support/BenchClips.h"
#include "bench/support/WholeProcess.h"

#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/tasks/TaskCreation.h"
#include "transcoder/workers/PreviewRing.h"
#include "transcoder/workers/WorkerTranscoder.h"

#include "platform/com/Com.h"
#include "platform/kernel/CpuBudget.h"
#include "platform/kernel/WString.h"
#include "platform/registry/Registry.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
  bench::Measured worker;
  double readerCpu = 0;
  uint64_t pictures = 0;
};

// One run of task in a worker, the preview on or off.
Run RunTask(const DSTranscodeConfig& task, const std::string& executable, int threads, bool preview) {
  Run run;
  fs::remove(fs::path(task.dstPath));
  const double childrenBefore = CpuSeconds(RUSAGE_CHILDREN);
  const Clock::time_point start = Clock::now();
  {
    WorkerTranscoder transcoder(task, WorkerLaunch{executable, threads});
    int32_t state = 0, percent = 0;
    if (!transcoder.Prepare() || !transcoder.Run()) return run;
    std::unique_ptr<PreviewRingReader> ring;
    const double readerStart = CpuSeconds(RUSAGE_SELF);
    if (preview && !(ring = PreviewRingReader::Map(transcoder.StartPreview()))) return run;
    std::vector<uint8_t> pixels;
    int w = 0, h = 0, tick = 0;
    // The window's timers: the ring every 100 ms, the state every second.
    for (;; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (ring) ring->ReadNewest(pixels, w, h);
      if (tick % 10 == 9 && (!transcoder.GetStatus(state, percent) || state != TaskRunning)) break;
    }
    if (ring) {
      run.pictures = ring->Published();
      transcoder.StopPreview();
      ring.reset();
    }
    run.readerCpu = CpuSeconds(RUSAGE_SELF) - readerStart;
    if (state != TaskDone) return run;
  }  // the worker quits and is reaped here
  run.worker.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.worker.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
  run.worker.status = 0;
  return run;
}

void Print(const char* what, const bench::Measured& m) {
  std::printf("  %-20s %7.2f s wall  %7.2f s worker CPU\n", what, m.seconds, m.cpuSeconds);
  std::fflush(stdout);
}

}  // namespace

int main() {
  const char* dirEnv = std::getenv("ORX_BENCH_DIR");
  const fs::path dir = dirEnv ? fs::path(dirEnv) : fs::temp_directory_path() / "orx-bench-preview";
  fs::create_directories(dir / "out");
  const int rounds = std::getenv("ORX_BENCH_ROUNDS") ? std::atoi(std::getenv("ORX_BENCH_ROUNDS")) : 5;
  // The workers read the registry store from its default place: put it there for both.
  setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
  SetRegistryStoreDirectory((dir / "xdg" / "orx-transcoder" / "registry").string());
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<RegistrationEntry> registered;
  if (RegisterComponents(registered, fs::path(ORX_BIN_DIR).u16string())) {
    std::fprintf(stderr, "no component could be registered from %s\n", ORX_BIN_DIR);
    return 1;
  }
  const fs::path source = dir / "source_1920x1080_20s.mp4";
  if (!bench::MakeClip(source, "1920x1080", "20", "4500k")) return 1;
  TaskList tasks;
  if (!AddTask(tasks, source.u16string()) || !ProbeTask(tasks[0])) {
    std::fprintf(stderr, "the source could not be added: %s\n",
                 WideToUtf8(tasks.size() ? tasks[0].errorText : u"").c_str());
    return 1;
  }
  DSTranscodeConfig& task = tasks[0];
  task.dstPath = (dir / "out" / "preview-bench.mkv").u16string();
  const std::string executable = std::string(ORX_BIN_DIR) + "/orx-transcode";
  const int threads = std::max(1, UsableCpuCount() / 2);
  std::printf("preview cost: %s, %d thread(s), %d round(s), %d CPUs usable\n", source.filename().c_str(), threads,
              rounds, UsableCpuCount());

  std::vector<bench::Measured> off, on;
  std::vector<double> readerCpu;
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d, load average %s\n", round + 1, bench::LoadAverage().c_str());
    std::fflush(stdout);
    for (int i = 0; i < 2; ++i) {
      const bool preview = (round + i) % 2 == 1;  // off first, then on first, alternating
      const Run run = RunTask(task, executable, threads, preview);
      if (run.worker.status != 0) {
        std::fprintf(stderr, "the run with the preview %s failed\n", preview ? "on" : "off");
        return 1;
      }
      Print(preview ? "preview on " : "preview off", run.worker);
      if (preview) {
        std::printf("  %llu pictures published; reading them took %.3f s of this process's CPU\n",
                    static_cast<unsigned long long>(run.pictures), run.readerCpu);
        readerCpu.push_back(run.readerCpu);
      }
      (preview ? on : off).push_back(run.worker);
    }
  }
  const bench::Measured medianOff = bench::Median(off), medianOn = bench::Median(on);
  Print("median, preview off", medianOff);
  Print("median, preview on ", medianOn);
  std::printf("preview on / off: wall %+.2f %%, worker CPU %+.2f %% (goal: under 2 %%)\n",
              (medianOn.seconds / medianOff.seconds - 1) * 100, (medianOn.cpuSeconds / medianOff.cpuSeconds - 1) * 100);
  std::printf("load average after: %s\n", bench::LoadAverage().c_str());
  CoUninitialize();
  return 0;
}
