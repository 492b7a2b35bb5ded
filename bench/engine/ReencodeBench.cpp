// Re-encoding tasks end to end in one process, as the window program runs them: the file
// given on the command line (default: the generated 1080p clip) probed as the program
// probes it, then re-encoded to H.264 at 1280 x 720 by LossyTranscoder through the
// registered component plugins, N times in turn (--tasks N, default 1). After each task it
// prints the wall time, the speed relative to the clip's duration, the resident size, the
// peak resident size so far and the thread count, so that memory kept across tasks shows.
// Meant to be run under a profiler or a heap profiler too:
//
//   perf record -g build/bench/bench_reencode [--tasks N] [SOURCE]
//   heaptrack build/bench/bench_reencode --tasks 8
//
// bench_task_memory (TaskMemoryBench.cpp) runs it with 1 and with 16 tasks and compares;
// ORX_BENCH_DEFAULT_ALLOCATOR=1 leaves the allocator as it is (AllocatorPolicy.h), to see
// the difference.
// The registry store is a temporary folder, so the run leaves the user's settings alone.
#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/engine/LossyTranscoder.h"

#include "platform/com/Com.h"
#include "platform/kernel/AllocatorPolicy.h"
#include "platform/kernel/WString.h"
#include "platform/registry/Registry.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SourceProbe.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Resident kilobytes and thread count of this process, from /proc.
void ResidentAndThreads(long* residentKb, int* threads) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) *residentKb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) *threads = std::atoi(line.c_str() + 8);
  }
}

// One task on a copy of the probed task; its final state.
int32_t RunTask(DSTranscodeConfig task) {
  int32_t state = TaskRunning, percent = 0;
  LossyTranscoder transcoder(task);
  if (!transcoder.Prepare() || !transcoder.Run()) return TaskFailed;
  while (state != TaskDone && state != TaskFailed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    transcoder.GetStatus(state, percent);
  }
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  int tasks = 1;
  std::string source = ORX_FIXTURES_DIR "/m2ts_h264_ac3_1920x1080.m2ts";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tasks") == 0 && i + 1 < argc)
      tasks = std::max(1, std::atoi(argv[++i]));
    else
      source = argv[i];
  }
  const fs::path scratch = fs::temp_directory_path() / ("orx-bench-reencode-" + std::to_string(getpid()));
  fs::create_directories(scratch / "registry");
  SetRegistryStoreDirectory((scratch / "registry").string());
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (!std::getenv("ORX_BENCH_DEFAULT_ALLOCATOR")) KeepLargeAllocationsMapped();  // as the scheduler does
  std::vector<RegistrationEntry> registered;
  RegisterComponents(registered, Utf8ToWide(ORX_BIN_DIR));
  Settings() = SettingsStore();

  DSTranscodeConfig task;
  task.InitForSource(Utf8ToWide(fs::absolute(source).string()));
  if (!ProbeTask(task)) {
    std::fprintf(stderr, "probing %s failed\n", source.c_str());
    return 1;
  }
  task.videoEncoder = EncoderH264;
  task.videoParams = MakeVideoParams(EncoderH264);
  task.videoParams->width = 1280;
  task.videoParams->height = 720;
  task.videoParams->bitrateKbps = 2500;

  bool allDone = true;
  for (int i = 1; i <= tasks; ++i) {
    task.dstPath = Utf8ToWide((scratch / ("out" + std::to_string(i) + ".orx")).string());
    const auto start = std::chrono::steady_clock::now();
    const int32_t state = RunTask(task);
    if (!std::getenv("ORX_BENCH_DEFAULT_ALLOCATOR")) ReleaseFreedMemory();  // as the scheduler does after each task
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove(scratch / ("out" + std::to_string(i) + ".orx"));
    long residentKb = 0;
    int threads = 0;
    ResidentAndThreads(&residentKb, &threads);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("task %d: %s in %.2f s (%.2fx real time), resident %ld KB, peak %ld KB, %d threads\n", i,
                state == TaskDone ? "done" : "failed", seconds, task.durationSec / seconds, residentKb, usage.ru_maxrss,
                threads);
    allDone = allDone && state == TaskDone;
  }
  CoUninitialize();
  fs::remove_all(scratch);
  return allDone ? 0 : 1;
}
