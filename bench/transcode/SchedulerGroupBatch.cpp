// scheduler_group_batch: the window program's run of several tasks at once, without the
// window, as one whole process that the batch benchmark (bench_group_jobs) can time against
// orx-transcode --jobs auto.
//
//   scheduler_group_batch -o OUT [--jobs N|auto] SOURCE...
//
// It must run from a program folder (a copy beside orx-transcode and the components, as the
// window program lives there) and does what the window does for "开始" with
// "同时转码任务数" at N: the sources become tasks (AddTask, with the stored task defaults,
// the output folder OUT as orx-transcode -o gives it), and a SchedulerGroup over them runs N
// TaskSchedulers whose transcoders are WorkerTranscoders (orx-transcode --worker of the
// program folder), each task claimed in the data folder's shared list first and logged
// into its task log, under a Qt event loop. With "auto" (the default) N is what
// orx-transcode --jobs auto would take for these tasks (PlanJobs). The process ends when
// the group is idle, with 0 when every task ended "完成".
//
// What it leaves out of the window: the rows and buttons (its view counts ends and prints
// one line per task), the start-up pause and the task list file (each run is a list of just
// this batch; saving it would carry one round's finished tasks into the next).
#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/DataFolder.h"
#include "transcoder/tasks/SchedulerGroup.h"
#include "transcoder/tasks/SharedTaskList.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/tasks/TaskCreation.h"
#include "transcoder/tasks/TaskLog.h"
#include "transcoder/workers/JobPlan.h"
#include "transcoder/workers/WorkerTranscoder.h"

#include "platform/com/Com.h"
#include "platform/kernel/CpuBudget.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <QCoreApplication>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The window's view reduced to what a run without rows needs: its end.
class BatchView : public SchedulerView {
 public:
  void Watch(const SchedulerGroup& group) { group_ = &group; }
  void RefreshRow(const DSTranscodeConfig& task) override {
    if ((task.state == TaskDone || task.state == TaskFailed) && reported_.insert(&task).second)
      std::printf("%s %s %s\n", task.state == TaskDone ? "完成" : "失败", WideToUtf8(task.srcPath).c_str(),
                  WideToUtf8(task.state == TaskDone ? task.dstPath : task.errorText).c_str());
  }
  void SetRowStatus(const DSTranscodeConfig&, const std::u16string&) override {}
  void ShowProgress(const DSTranscodeConfig&, int32_t) override {}
  void EnableRow(const DSTranscodeConfig&, bool) override {}
  void UpdateTotals() override {}
  void SetStartButtonText(const std::u16string&) override {}
  void PreviewOn(TaskTranscoder&) override {}
  void PreviewOff() override {}
  void SaveTaskList() override {}
  // As the window: a scheduler that found nothing left asks; the run is over once the
  // group is idle.
  void ShutdownCheck() override {
    if (group_ && group_->Idle()) QCoreApplication::quit();
  }

 private:
  const SchedulerGroup* group_ = nullptr;
  std::set<const DSTranscodeConfig*> reported_;  // each task's end is printed once
};

int Usage() {
  std::fprintf(stderr, "usage: scheduler_group_batch -o OUT [--jobs N|auto] SOURCE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::string out;
  int requested = kAutoJobs;
  std::vector<std::string> sources;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc)
      out = std::filesystem::absolute(argv[++i]).string();
    else if (a == "--jobs" && i + 1 < argc)
      requested = std::string(argv[++i]) == "auto" ? kAutoJobs : std::max(1, std::atoi(argv[i]));
    else if (!a.empty() && a[0] == '-')
      return Usage();
    else
      sources.push_back(std::filesystem::absolute(a).string());  // before the change of folder below
  }
  if (out.empty() || sources.empty()) return Usage();

  // The program folder is this executable's, made the current directory as the window does.
  const std::u16string programFolder = PathFolder(GetExecutablePath());
  if (::chdir(WideToNative(programFolder).c_str()) != 0) return 1;
  QCoreApplication app(argc, argv);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // The workers create the components by class: registered as at the window's start (here
  // only when the store lacks these files' registration, as orx-transcode does).
  std::vector<RegistrationEntry> registered;
  if (!ComponentsRegistered(programFolder) && RegisterComponents(registered, programFolder)) {
    std::fprintf(stderr, "scheduler_group_batch: no component of %s registers\n", WideToUtf8(programFolder).c_str());
    return 1;
  }
  LoadOutputDirectory();
  LoadDeclarationDefaults();
  LoadLogoDefaults();
  LoadVideoDefaults();

  TaskList tasks;
  for (const std::string& source : sources) {
    if (AddTask(tasks, NativeToWide(source)))
      tasks[tasks.size() - 1].dstPath = PathJoin(NativeToWide(out), PathFileName(tasks[tasks.size() - 1].dstPath));
  }
  std::vector<const DSTranscodeConfig*> toRun;
  for (size_t i = 0; i < tasks.size(); ++i) toRun.push_back(&tasks[i]);
  const JobPlan plan =
      PlanJobs(requested, UsableCpuCount(), CpusPerTasks(toRun, static_cast<int32_t>(Settings().V_EncodeType), false));
  std::printf("%zu task(s), %d at once, %d thread(s) each (%d CPUs usable)\n", toRun.size(), plan.jobs, plan.threads,
              UsableCpuCount());
  std::fflush(stdout);

  const std::u16string dataFolder = DataFolder(programFolder);
  SharedTaskList list(dataFolder);
  BatchView view;
  int status = 0;
  {
    const std::string worker = WideToUtf8(PathJoin(programFolder, kWorkerExecutableName));
    SchedulerGroup group(tasks, &view, WorkerFactoryForThreads(worker), ProbeTask);
    view.Watch(group);
    group.SetTaskGate([&list](DSTranscodeConfig& task) { return list.Claim(task); });
    group.SetLogPath(PathJoin(dataFolder, kTaskLogFileName));
    group.Start(plan.jobs);
    if (!group.Idle()) app.exec();
    const TaskScheduler::RunCounts run = group.ThisRun();
    std::printf("完成 %d  失败 %d\n", run.done, run.failed);
    if (run.done != static_cast<int>(toRun.size())) status = 1;
  }
  CoUninitialize();
  return status;
}
