#include "tools/orx-transcode/ToolModes.h"

#include "tools/orx-transcode/ConsoleView.h"
#include "tools/orx-transcode/InterruptSignal.h"
#include "tools/orx-transcode/JobPlan.h"
#include "tools/orx-transcode/ProbeJson.h"

#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/tasks/TaskCreation.h"
#include "transcoder/tasks/TaskListFile.h"
#include "transcoder/tasks/TaskLog.h"
#include "transcoder/tasks/TaskScheduler.h"

#include "platform/kernel/CpuBudget.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <QEventLoop>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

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

// Loads programFolder's list into tasks; false (with a message) when a list exists that
// cannot be read whole: saving over it would lose it.
bool LoadListKeepingUnreadable(const std::u16string& programFolder, TaskList& tasks) {
  const std::u16string listPath = PathJoin(programFolder, kTaskListFileName);
  TaskListLoadError error;
  if (LoadTaskList(programFolder, tasks, &error) || GetFileAttributesW(listPath.c_str()) == INVALID_FILE_ATTRIBUTES)
    return true;
  std::fprintf(stderr, "orx-transcode: cannot read the task list %s (%s); it is left unchanged\n",
               WideToUtf8(listPath).c_str(), DescribeLoadError(error).c_str());
  return false;
}

void SaveList(const std::u16string& programFolder, const TaskList& tasks) {
  const DWORD error = SaveTaskList(programFolder, tasks);
  if (error != ERROR_SUCCESS)
    std::fprintf(stderr, "orx-transcode: cannot save %s (error %u)\n",
                 WideToUtf8(PathJoin(programFolder, kTaskListFileName)).c_str(), error);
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

int RunQueue(const ToolOptions& options, const std::u16string& programFolder) {
  LoadTaskDefaults();
  TaskList tasks;
  const std::u16string listPath = PathJoin(programFolder, kTaskListFileName);
  if (!LoadListKeepingUnreadable(programFolder, tasks)) return kExitFailed;
  const size_t before = tasks.size();
  const int added = AddSources(tasks, options);
  const DWORD saveError = SaveTaskList(programFolder, tasks);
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

// Runs `jobs` schedulers on tasks, each taking the next waiting task that no other one runs,
// until none is left or a signal stops them; answers whether it was interrupted.
bool RunSchedulers(TaskList& tasks, ConsoleView& view, int jobs, const TranscoderFactory& factory,
                   const TaskProber& prober, const ToolOptions& options, const std::u16string& programFolder) {
  QEventLoop loop;
  bool interrupted = false;
  std::vector<std::unique_ptr<TaskScheduler>> schedulers;
  std::vector<const TaskScheduler*> views;
  for (int i = 0; i < jobs; ++i) {
    auto scheduler = std::make_unique<TaskScheduler>(tasks, &view, factory, prober);
    scheduler->SetLogPath(PathJoin(programFolder, kTaskLogFileName));
    scheduler->SetPacing(kHeadlessPacing);
    scheduler->SetTaskFilter([&schedulers, self = scheduler.get()](const DSTranscodeConfig& task) {
      for (const auto& other : schedulers)
        if (other.get() != self && other->CurrentTask() == &task) return false;
      return true;
    });
    views.push_back(scheduler.get());
    schedulers.push_back(std::move(scheduler));
  }
  view.SetSchedulers(views);
  // A scheduler that finds no waiting task stops; the run ends when every one has, and
  // none is about to look again.
  view.OnRunEnded([&] {
    for (const auto& scheduler : schedulers)
      if (scheduler->RunState() != RunStopped || scheduler->TimerInterval(NextTimer) >= 0) return;
    loop.quit();
  });
  if (options.list) view.OnSave([&] { SaveList(programFolder, tasks); });
  InterruptSignal signal([&] {
    interrupted = true;
    for (const auto& scheduler : schedulers) scheduler->StopTask();
    loop.quit();
  });
  for (const auto& scheduler : schedulers) scheduler->StartCommand();
  loop.exec();
  view.SetSchedulers({});
  return interrupted;
}

// The plan for the tasks to run: --jobs, or the task mix with --jobs auto.
JobPlan PlanFor(const ToolOptions& options, const std::vector<const DSTranscodeConfig*>& toRun) {
  std::vector<int> cpus;
  const int32_t defaultEncoder =
      options.task.encoder ? *options.task.encoder : static_cast<int32_t>(Settings().V_EncodeType);
  for (const DSTranscodeConfig* task : toRun) {
    const bool probed = task->state != TaskNew;
    const bool remux = probed ? task->losslessMode == LosslessChosen : options.task.remux;
    cpus.push_back(CpusPerTask(probed ? task->videoEncoder : defaultEncoder, remux));
  }
  return PlanJobs(options.jobs, UsableCpuCount(), cpus);
}

}  // namespace

int RunTasks(const ToolOptions& options, const std::u16string& programFolder, const FactoryForThreads& factoryFor,
             FILE* out, bool terminal) {
  LoadTaskDefaults();
  const std::string wrong = CheckOptionsForEncoder(options.task, static_cast<int32_t>(Settings().V_EncodeType));
  if (!wrong.empty()) {
    std::fprintf(stderr, "orx-transcode: %s\n", wrong.c_str());
    return kExitUsage;
  }
  TaskList tasks;
  if (options.list && !LoadListKeepingUnreadable(programFolder, tasks)) return kExitFailed;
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
  const JobPlan plan = PlanFor(options, toRun);
  if (options.jobs != 1)
    std::fprintf(out, "%zu task(s), %d at once, %d thread(s) each (%d CPUs usable)\n", toRun.size(), plan.jobs,
                 plan.threads, UsableCpuCount());
  ConsoleView view(out, terminal, static_cast<int>(toRun.size()));
  const bool interrupted =
      RunSchedulers(tasks, view, plan.jobs, factoryFor(plan.threads), prober, options, programFolder);
  view.PrintSummary();
  if (options.list) SaveList(programFolder, tasks);
  if (interrupted) return kExitInterrupted;
  for (const DSTranscodeConfig* task : toRun)
    if (task->state != TaskDone) return kExitFailed;
  return kExitOk;
}
