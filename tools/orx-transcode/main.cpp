// orx-transcode: the headless counterpart of the program's task management.
#include "tools/orx-transcode/CommandLine.h"
#include "tools/orx-transcode/Manifest.h"
#include "tools/orx-transcode/ToolModes.h"
#include "tools/orx-transcode/WorkerMode.h"
#include "transcoder/workers/WorkerTranscoder.h"

#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/tasks/ComponentProblems.h"
#include "transcoder/tasks/DataFolder.h"
#include "transcoder/tasks/TaskLog.h"

#include "platform/com/Com.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <QCoreApplication>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

// Diagnostics lines on standard error; fprintf holds the stream's lock for the whole line,
// so lines of different threads never interleave.
void WriteToStandardError(void*, DiagSeverity, const char* line) { std::fprintf(stderr, "%s\n", line); }

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  ToolOptions options = ParseCommandLine(argc, argv);
  if (options.mode == ToolMode::Help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "orx-transcode: %s\n\n%s", options.error.c_str(), UsageText().c_str());
    return kExitUsage;
  }
  if (!options.manifest.empty()) {
    size_t count = 0;
    const std::string wrong = options.mode == ToolMode::Count
                                  ? CountManifestEntries(options, count)
                                  : SelectManifestEntry(options, std::getenv("SLURM_ARRAY_TASK_ID"));
    if (!wrong.empty()) {
      std::fprintf(stderr, "orx-transcode: %s\n", wrong.c_str());
      return kExitUsage;
    }
    if (options.mode == ToolMode::Count) {
      std::printf("%zu\n", count);
      return kExitOk;
    }
  }
  if (options.verbose) SetDiagnosticsSink(&WriteToStandardError, nullptr, DiagSeverity::Info);
  // The program folder is the folder this executable lives in.
  const std::u16string programFolder = PathFolder(GetExecutablePath());
  switch (options.mode) {
    case ToolMode::Probe:
      return RunProbe(options);
    case ToolMode::Queue:
      return RunQueue(options, DataFolder(programFolder));
    case ToolMode::Worker: {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      const int status = RunWorker();
      CoUninitialize();
      return status;
    }
    case ToolMode::Run:
      break;
    case ToolMode::Help:
    case ToolMode::Count:
      return kExitOk;
  }
  // A source on the command line is a task to run (unless it fails to be added): its worker
  // starts now, loading its libraries while this process reads its settings and probes.
  const std::string executable = WideToUtf8(GetExecutablePath());
  SpareWorkers spares(WorkerLaunch{executable, 1, options.verbose});
  if (!options.sources.empty()) spares.Expect(1, 1);
  QCoreApplication app(argc, argv);
  // The UI thread of the program initialises COM before the scheduler exists; so does this one.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The graphs create every component by its class, so the program folder's files
  // register themselves first, as at every start of the window program, unless the store
  // already holds the registration of exactly these files (a script running the tool for
  // file after file then does not load every component each time).
  std::vector<RegistrationEntry> registered;
  bool noneRegistered = false;
  if (!ComponentsRegistered(programFolder)) {
    noneRegistered = RegisterComponents(registered, programFolder);
  } else {
    // Registered before from exactly these files: a required file missing then still is.
    for (const char16_t* file : RequiredFiles()) {
      const std::u16string path = programFolder + file;
      registered.push_back({GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES, path});
    }
  }
  const std::u16string dataFolder = DataFolder(programFolder);
  const std::u16string problems =
      ReportComponentProblems(noneRegistered, registered, PathJoin(dataFolder, kTaskLogFileName));
  if (!problems.empty()) std::fprintf(stderr, "orx-transcode: %s\n", WideToNative(problems).c_str());
  if (noneRegistered) return kExitFailed;
  // Every task runs in a worker process: a crash inside a library fails that task alone.
  // The workers are taken from the spares; those left over end with the run.
  const FactoryForThreads workers = [&](int threads) {
    return WorkerTranscoderFactory(WorkerLaunch{executable, threads, options.verbose}, &spares);
  };
  const int status = RunTasks(options, dataFolder, workers, stdout, isatty(STDOUT_FILENO) != 0, &spares);
  CoUninitialize();
  return status;
}
