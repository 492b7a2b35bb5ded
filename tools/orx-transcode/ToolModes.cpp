#include "tools/orx-transcode/ToolModes.h"

#include "tools/orx-transcode/ConsoleView.h"
#include "tools/orx-transcode/InterruptSignal.h"
#include "tools/orx-transcode/JsonProgressView.h"
#include "tools/orx-transcode/ProbeJson.h"
#include "tools/orx-transcode/TaskResultFile.h"

#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/OverlayFileCheck.h"
#include "transcoder/tasks/SharedTaskList.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/tasks/TaskCreation.h"
#include "transcoder/tasks/TaskListFile.h"
#include "transcoder/tasks/TaskLog.h"
#include "transcoder/tasks/TaskScheduler.h"
#include "transcoder/workers/JobPlan.h"

#include "platform/kernel/CpuBudget.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <QEventLoop>

#include <cstdio>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace {

// The defaults new tasks take, read as the main window reads them at start-up.
void LoadTaskDefaults() {
  LoadOutputDirectory();
  LoadDeclarationDefaults();
  LoadLogoDefaults();
  LoadVideoDefaults();
}

std::u16string AbsolutePath(const std::string& native) {
  const std::u16string path = NativeToWide(native);
  if (!path.empty() && path.front() == u'/') return path;
  return PathJoin(GetCurrentDirectoryString(), path);
}

bool IsFolder(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct AddedSources {
  int tasks = 0;
  bool emptyFolder = false;  // a folder gave nothing: said on stderr, the run fails
};

// Adds every source as "添加文件" or "添加文件夹" would.
AddedSources AddSources(TaskList& tasks, const ToolOptions& options) {
  AddedSources added;
  for (const std::string& source : options.sources) {
    const std::u16string path = AbsolutePath(source);
    if (!IsFolder(path)) {
      if (AddTask(tasks, path)) ++added.tasks;
      continue;
    }
    const int fromFolder = AddFolder(tasks, path);
    added.tasks += fromFolder;
    if (fromFolder == 0) {
      std::fprintf(stderr,
                   "orx-transcode: %s: no video files to add (.avi .mkv .rmvb .ts .mp4 .flv .wmv not yet listed)\n",
                   source.c_str());
      added.emptyFolder = true;
    }
  }
  return added;
}

// Loads dataFolder's list into tasks; false (with a message) when a list exists that
// cannot be read whole: saving over it would lose it.
bool LoadListKeepingUnreadable(SharedTaskList& list, TaskList& tasks) {
  const std::u16string listPath = TaskListPath(list.Folder());
  TaskListLoadError error;
  if (list.Load(tasks, &error) || GetFileAttributesW(listPath.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  std::fprintf(stderr, "orx-transcode: cannot read the task list %s (%s); it is left unchanged\n",
               WideToUtf8(listPath).c_str(), DescribeLoadError(error).c_str());
  return false;
}

// The merged save of tasks into the shared list; false (with a message) when it failed.
bool SaveList(SharedTaskList& list, TaskList& tasks) {
  const DWORD error = list.Save(tasks);
  if (error == ERROR_SUCCESS) return true;
  std::fprintf(stderr, "orx-transcode: cannot save %s (error %u)\n", WideToUtf8(TaskListPath(list.Folder())).c_str(),
               error);
  return false;
}

}  // namespace

int RunProbe(const ToolOptions& options) {
  LoadTaskDefaults();
  TaskList tasks;
  bool allProbed = !AddSources(tasks, options).emptyFolder;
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
  SharedTaskList list(dataFolder);
  if (!LoadListKeepingUnreadable(list, tasks)) return kExitFailed;
  const AddedSources added = AddSources(tasks, options);
  if (!SaveList(list, tasks)) return kExitFailed;
  std::fprintf(stderr, "orx-transcode: %d task(s) added, %zu in the list\n", added.tasks, tasks.size());
  return added.emptyFolder ? kExitFailed : kExitOk;
}

namespace {

// Adds the sources to tasks with the options that need no probing; answers the tasks added.
std::set<const DSTranscodeConfig*> AddTasksWithOptions(TaskList& tasks, const ToolOptions& options, bool& emptyFolder) {
  const size_t firstAdded = tasks.size();
  emptyFolder = AddSources(tasks, options).emptyFolder;
  std::set<const DSTranscodeConfig*> added;
  for (size_t i = firstAdded; i < tasks.size(); ++i) {
    ApplyBeforeProbe(tasks[i], options.task);
    added.insert(&tasks[i]);
  }
  return added;
}

void WriteResults(const ToolOptions& options, const std::vector<const DSTranscodeConfig*>& tasks, int status) {
  std::optional<ManifestOrigin> origin;
  if (!options.manifest.empty()) origin = ManifestOrigin{options.manifest, *options.index};
  const std::string why = WriteResultFile(options.resultFile, TaskResultText(tasks, status, origin));
  if (!why.empty()) std::fprintf(stderr, "orx-transcode: cannot write the result file %s\n", why.c_str());
}

// Without a window nothing needs the pauses between tasks. The end of a task is noticed at
// the next poll, so a short task waits half the period on average after its last frame:
// 50 ms. A poll is three requests to the worker; at 20 ms the 1.5 s clip ran 0.03 s sooner
// than at 100 ms but took about 0.05 s more CPU (on a busy machine), which a long task
// would pay many times over.
constexpr SchedulerPacing kHeadlessPacing{50, 0, 0, 0};

// Runs `jobs` schedulers on tasks until no waiting task is left or a signal stops them;
// answers whether it was interrupted. Each
// scheduler takes the next waiting task that no other one runs; with a shared list, only
// the tasks this process claims run (they go into `ran`) and every save is a merged one.
bool RunSchedulers(TaskList& tasks, HeadlessView& view, int jobs, const TranscoderFactory& factory,
                   const TaskProber& prober, SharedTaskList* list, std::set<const DSTranscodeConfig*>& ran,
                   const std::u16string& dataFolder) {
  QEventLoop loop;
  bool interrupted = false;
  std::vector<std::unique_ptr<TaskScheduler>> schedulers;
  std::vector<const TaskScheduler*> views;
  for (int i = 0; i < jobs; ++i) {
    auto scheduler = std::make_unique<TaskScheduler>(tasks, &view, factory, prober);
    scheduler->SetLogPath(PathJoin(dataFolder, kTaskLogFileName));
    scheduler->SetPacing(kHeadlessPacing);
    // The other schedulers' tasks first: a claim already held by this process answers yes.
    scheduler->SetTaskGate([&, self = scheduler.get()](DSTranscodeConfig& task) {
      for (const auto& other : schedulers)
        if (other.get() != self && other->CurrentTask() == &task) return false;
      if (!list) return true;
      if (!list->Claim(task)) return false;
      ran.insert(&task);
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
  if (list) view.OnSave([&] { SaveList(*list, tasks); });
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
  const int32_t defaultEncoder =
      options.task.encoder ? *options.task.encoder : static_cast<int32_t>(Settings().V_EncodeType);
  return PlanJobs(options.jobs, UsableCpuCount(), CpusPerTasks(toRun, defaultEncoder, options.task.remux));
}

}  // namespace

int RunTasks(const ToolOptions& options, const std::u16string& dataFolder, const FactoryForThreads& factoryFor,
             FILE* out, bool terminal, SpareWorkers* spares) {
  LoadTaskDefaults();
  const std::string wrong = CheckOptionsForEncoder(options.task, static_cast<int32_t>(Settings().V_EncodeType));
  if (!wrong.empty()) {
    std::fprintf(stderr, "orx-transcode: %s\n", wrong.c_str());
    return kExitUsage;
  }
  // Overlay files the post-video filter cannot draw are refused before any task runs.
  for (const auto& [option, file, kind] :
       {std::tuple{"--subtitle", options.task.subtitleFile, OverlayFileKind::Subtitle},
        std::tuple{"--logo", options.task.logoFile, OverlayFileKind::Logo}}) {
    if (!file) continue;
    const std::u16string problem = OverlayFileProblem(kind, *file);
    if (problem.empty()) continue;
    std::fprintf(stderr, "orx-transcode: %s %s: %s\n", option, WideToUtf8(*file).c_str(), WideToUtf8(problem).c_str());
    return kExitUsage;
  }
  TaskList tasks;
  SharedTaskList list(dataFolder);
  if (options.list && !LoadListKeepingUnreadable(list, tasks)) return kExitFailed;
  bool emptyFolder = false;
  const std::set<const DSTranscodeConfig*> added = AddTasksWithOptions(tasks, options, emptyFolder);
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
  const int count = static_cast<int>(toRun.size());
  // The workers start loading their libraries now, while the schedulers probe the sources.
  if (spares) spares->Expect(count, plan.jobs);
  const TranscoderFactory factory = factoryFor(plan.threads);
  SharedTaskList* shared = options.list ? &list : nullptr;
  std::set<const DSTranscodeConfig*> ran;
  bool interrupted;
  if (options.progress == ProgressFormat::Json) {
    JsonProgressView view(out, count);
    interrupted = RunSchedulers(tasks, view, plan.jobs, factory, prober, shared, ran, dataFolder);
  } else {
    if (options.jobs != 1)
      std::fprintf(out, "%d task(s), %d at once, %d thread(s) each (%d CPUs usable)\n", count, plan.jobs, plan.threads,
                   UsableCpuCount());
    ConsoleView view(out, terminal, count);
    interrupted = RunSchedulers(tasks, view, plan.jobs, factory, prober, shared, ran, dataFolder);
    view.PrintSummary();
  }
  if (options.list) SaveList(list, tasks);
  int status = kExitOk;
  // With a shared list, a task another process ran is that process's to report.
  for (const DSTranscodeConfig* task : toRun)
    if (task->state != TaskDone && (!options.list || ran.count(task))) status = kExitFailed;
  // A manifest entry that makes no task (a folder without media) must not pass for done;
  // its result says so in place of a task's.
  DSTranscodeConfig nothing;
  if (!options.manifest.empty() && toRun.empty()) {
    nothing.srcPath = AbsolutePath(options.sources.front());
    nothing.state = TaskFailed;
    nothing.errorText = u"no source to run in this manifest entry";
    std::fprintf(stderr, "orx-transcode: manifest entry %d: %s: %s\n", *options.index, options.sources.front().c_str(),
                 WideToUtf8(nothing.errorText).c_str());
    toRun.push_back(&nothing);
    status = kExitFailed;
  }
  if (emptyFolder) status = kExitFailed;
  if (interrupted) status = kExitInterrupted;
  if (!options.resultFile.empty()) WriteResults(options, toRun, status);
  return status;
}
