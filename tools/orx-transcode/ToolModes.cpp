#include "tools/orx-transcode/ToolModes.h"

#include "tools/orx-transcode/ConsoleView.h"
#include "tools/orx-transcode/InterruptSignal.h"
#include "tools/orx-transcode/ProbeJson.h"

#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/tasks/TaskCreation.h"
#include "transcoder/tasks/TaskListFile.h"
#include "transcoder/tasks/TaskLog.h"
#include "transcoder/tasks/TaskScheduler.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <QEventLoop>

#include <cstdio>
#include <set>

namespace {

// The defaults new tasks take, read as the main window reads them at start-up.
void LoadTaskDefaults() {
  LoadOutputDirectory();
  LoadDeclarationDefaults();
  LoadLogoDefaults();
  LoadVideoDefaults();
}

std::u16string AbsolutePath(const std::string& utf8) {
  const std::u16string path = Utf8ToWide(utf8);
  if (!path.empty() && path.front() == u'/') return path;
  return PathJoin(GetCurrentDirectoryString(), path);
}

bool IsFolder(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Adds every source as "添加文件" or "添加文件夹" would; answers how many tasks were added.
int AddSources(TaskList& tasks, const ToolOptions& options) {
  int added = 0;
  for (const std::string& source : options.sources) {
    const std::u16string path = AbsolutePath(source);
    if (IsFolder(path))
      added += AddFolder(tasks, path);
    else if (AddTask(tasks, path))
      ++added;
  }
  return added;
}

// Loads dataFolder's list into tasks; false (with a message) when a list exists that
// cannot be read whole: saving over it would lose it.
bool LoadListKeepingUnreadable(const std::u16string& dataFolder, TaskList& tasks) {
  const std::u16string listPath = PathJoin(dataFolder, kTaskListFileName);
  TaskListLoadError error;
  if (LoadTaskList(dataFolder, tasks, &error) || GetFileAttributesW(listPath.c_str()) == INVALID_FILE_ATTRIBUTES)
    return true;
  std::fprintf(stderr, "orx-transcode: cannot read the task list %s (%s); it is left unchanged\n",
               WideToUtf8(listPath).c_str(), DescribeLoadError(error).c_str());
  return false;
}

void SaveList(const std::u16string& dataFolder, const TaskList& tasks) {
  const DWORD error = SaveTaskList(dataFolder, tasks);
  if (error != ERROR_SUCCESS)
    std::fprintf(stderr, "orx-transcode: cannot save %s (error %u)\n",
                 WideToUtf8(PathJoin(dataFolder, kTaskListFileName)).c_str(), error);
}

}  // namespace

int RunProbe(const ToolOptions& options) {
  LoadTaskDefaults();
  TaskList tasks;
  AddSources(tasks, options);
  bool allProbed = true;
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (!ProbeTask(tasks[i])) allProbed = false;
    std::printf("%s\n", ProbeJson(tasks[i]).c_str());
    std::fflush(stdout);  // one complete line per source, even when a later one is slow
  }
  return allProbed ? kExitOk : kExitFailed;
}

int RunQueue(const ToolOptions& options, const std::u16string& dataFolder) {
  LoadTaskDefaults();
  TaskList tasks;
  const std::u16string listPath = PathJoin(dataFolder, kTaskListFileName);
  if (!LoadListKeepingUnreadable(dataFolder, tasks)) return kExitFailed;
  const size_t before = tasks.size();
  const int added = AddSources(tasks, options);
  const DWORD saveError = SaveTaskList(dataFolder, tasks);
  if (saveError != ERROR_SUCCESS) {
    std::fprintf(stderr, "orx-transcode: cannot save %s (error %u)\n", WideToUtf8(listPath).c_str(), saveError);
    return kExitFailed;
  }
  std::fprintf(stderr, "orx-transcode: %d task(s) added, %zu in the list\n", added, before + added);
  return kExitOk;
}

namespace {

// Adds the sources to tasks with the options that need no probing; answers the tasks added.
std::set<const DSTranscodeConfig*> AddTasksWithOptions(TaskList& tasks, const ToolOptions& options) {
  const size_t firstAdded = tasks.size();
  AddSources(tasks, options);
  std::set<const DSTranscodeConfig*> added;
  for (size_t i = firstAdded; i < tasks.size(); ++i) {
    ApplyBeforeProbe(tasks[i], options.task);
    added.insert(&tasks[i]);
  }
  return added;
}

// Without a window nothing needs the pauses between tasks; the end of a task is noticed
// within a tenth of a second (polling costs one state query of the graph).
constexpr SchedulerPacing kHeadlessPacing{100, 0, 0, 0};

// Runs the scheduler on tasks until no waiting task is left or a signal stops it; answers
// whether it was interrupted.
bool RunScheduler(TaskList& tasks, ConsoleView& view, const TranscoderFactory& factory, const TaskProber& prober,
                  const ToolOptions& options, const std::u16string& dataFolder) {
  QEventLoop loop;
  bool interrupted = false;
  TaskScheduler scheduler(tasks, &view, factory, prober);
  scheduler.SetLogPath(PathJoin(dataFolder, kTaskLogFileName));
  scheduler.SetPacing(kHeadlessPacing);
  view.SetScheduler(&scheduler);
  view.OnRunEnded([&] { loop.quit(); });
  if (options.list) view.OnSave([&] { SaveList(dataFolder, tasks); });
  InterruptSignal signal([&] {
    interrupted = true;
    scheduler.StopTask();
    loop.quit();
  });
  scheduler.StartCommand();
  loop.exec();
  view.SetScheduler(nullptr);
  return interrupted;
}

}  // namespace

int RunTasks(const ToolOptions& options, const std::u16string& dataFolder, const TranscoderFactory& factory, FILE* out,
             bool terminal) {
  LoadTaskDefaults();
  const std::string wrong = CheckOptionsForEncoder(options.task, static_cast<int32_t>(Settings().V_EncodeType));
  if (!wrong.empty()) {
    std::fprintf(stderr, "orx-transcode: %s\n", wrong.c_str());
    return kExitUsage;
  }
  TaskList tasks;
  if (options.list && !LoadListKeepingUnreadable(dataFolder, tasks)) return kExitFailed;
  const std::set<const DSTranscodeConfig*> added = AddTasksWithOptions(tasks, options);
  std::vector<const DSTranscodeConfig*> toRun;
  for (size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].state < TaskConfiguring) toRun.push_back(&tasks[i]);

  // Probing happens when a task is started; the options that need the source go on then.
  const TaskProber prober = [&](DSTranscodeConfig& task) {
    if (!ProbeTask(task)) return false;
    if (added.count(&task))
      for (const std::string& warning : ApplyAfterProbe(task, options.task))
        std::fprintf(stderr, "orx-transcode: %s: %s\n", WideToUtf8(task.srcPath).c_str(), warning.c_str());
    return true;
  };
  ConsoleView view(out, terminal, static_cast<int>(toRun.size()));
  const bool interrupted = RunScheduler(tasks, view, factory, prober, options, dataFolder);
  if (options.list) SaveList(dataFolder, tasks);
  if (interrupted) return kExitInterrupted;
  for (const DSTranscodeConfig* task : toRun)
    if (task->state != TaskDone) return kExitFailed;
  return kExitOk;
}
