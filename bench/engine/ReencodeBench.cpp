// One re-encoding task end to end: the file given on the command line (default: the
// generated 1080p clip) probed as the program probes it, then re-encoded to H.264 at
// 1280 x 720 by LossyTranscoder through the registered component plugins. Prints the wall
// time and the speed relative to the clip's duration. Meant to be run under a profiler:
//
//   perf record -g build/bench/bench_reencode [SOURCE]
//
// The registry store is a temporary folder, so the run leaves the user's settings alone.
#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/engine/LossyTranscoder.h"

#include "platform/com/Com.h"
#include "platform/kernel/WString.h"
#include "platform/registry/Registry.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SourceProbe.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const std::string source = argc > 1 ? argv[1] : ORX_FIXTURES_DIR "/m2ts_h264_ac3_1920x1080.m2ts";
  const fs::path scratch = fs::temp_directory_path() / "orx-bench-reencode";
  fs::create_directories(scratch / "registry");
  SetRegistryStoreDirectory((scratch / "registry").string());
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::vector<RegistrationEntry> registered;
  RegisterComponents(registered, Utf8ToWide(ORX_BIN_DIR));
  Settings() = SettingsStore();

  DSTranscodeConfig task;
  task.InitForSource(Utf8ToWide(fs::absolute(source).string()));
  if (!ProbeTask(task)) {
    std::fprintf(stderr, "probing %s failed\n", source.c_str());
    return 1;
  }
  task.dstPath = Utf8ToWide((scratch / "out.orx").string());
  task.videoEncoder = EncoderH264;
  task.videoParams = MakeVideoParams(EncoderH264);
  task.videoParams->width = 1280;
  task.videoParams->height = 720;
  task.videoParams->bitrateKbps = 2500;

  const auto start = std::chrono::steady_clock::now();
  int32_t state = TaskRunning, percent = 0;
  {
    LossyTranscoder transcoder(task);
    if (!transcoder.Prepare() || !transcoder.Run()) {
      std::fprintf(stderr, "the task did not start\n");
      return 1;
    }
    while (state != TaskDone && state != TaskFailed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      transcoder.GetStatus(state, percent);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %s in %.2f s (%.2fx real time)\n", source.c_str(), state == TaskDone ? "done" : "failed", seconds,
              task.durationSec / seconds);
  CoUninitialize();
  fs::remove_all(scratch);
  return state == TaskDone ? 0 : 1;
}
