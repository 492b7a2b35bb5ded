#include "transcoder/tasks/TaskScheduler.h"

#include "transcoder/tasks/PartialOutput.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/tasks/TaskLog.h"

#include "platform/kernel/AllocatorPolicy.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

namespace {

constexpr const char16_t* kStartText = u"开始";
constexpr const char16_t* kPauseText = u"暂停";
constexpr const char16_t* kUnknownError = u"未知错误";

void SetNow(SYSTEMTIME& time) { GetLocalTime(&time); }

}  // namespace

TaskScheduler::TaskScheduler(TaskList& tasks, SchedulerView* view, TranscoderFactory factory, TaskProber prober)
    : tasks(tasks), dialog(view), factory(std::move(factory)), prober(std::move(prober)) {
  // Coarse timers may fire 5 % early; the periods are the program's.
  for (QTimer* timer : {&pollTimer, &nextTimer, &stallTimer}) timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(&pollTimer, &QTimer::timeout, [this] { OnPollTimer(); });
  QObject::connect(&nextTimer, &QTimer::timeout, [this] { OnNextTimer(); });
  QObject::connect(&stallTimer, &QTimer::timeout, [this] { OnStallTimer(); });
  // Tasks run one after another in this process (or in workers): without this, each task
  // would leave the heap larger than it found it (AllocatorPolicy.h).
  KeepLargeAllocationsMapped();
}

TaskScheduler::~TaskScheduler() {
  dialog = nullptr;
  StopTask();
}

QTimer& TaskScheduler::Timer(SchedulerTimer timer) {
  switch (timer) {
    case PollTimer:
      return pollTimer;
    case NextTimer:
      return nextTimer;
    case StallTimer:
      break;
  }
  return stallTimer;
}

int TaskScheduler::TimerInterval(SchedulerTimer timer) const {
  const QTimer& t = const_cast<TaskScheduler*>(this)->Timer(timer);
  return t.isActive() ? t.interval() : -1;
}

void TaskScheduler::StartCommand() {
  switch (runState) {
    case RunStopped:
      thisRun = {};
      StartTimer(NextTimer, pacing.startDelayMs);
      break;
    case RunPaused:
      ResumeTask();
      break;
    case RunRunning:
      PauseTask();
      break;
  }
}

void TaskScheduler::OnNextTimer() {
  if (dialog) dialog->SaveTaskList();
  StartNext();
  if (dialog) dialog->UpdateTotals();
}

void TaskScheduler::StartNext() {
  DSTranscodeConfig* task = nullptr;
  bool beingEdited = false;
  for (size_t i = 0; i < tasks.size() && !task; ++i) {
    if (tasks[i].state < TaskConfiguring && (!gate || gate(tasks[i]))) task = &tasks[i];
    if (tasks[i].state == TaskConfiguring) beingEdited = true;
  }
  // A task whose dialog is open goes back to waiting when the dialog closes: the run is
  // not over yet, so timer 2 keeps looking instead of ending it (and starting a countdown
  // to shutdown under the user's edit).
  if (!task && beingEdited) return;
  if (!task) {
    KillTimer(NextTimer);
    runState = RunStopped;
    if (dialog) dialog->ShutdownCheck();
    return;
  }
  SetNow(task->startTime);
  KillTimer(NextTimer);
  currentTask = task;

  if (!Launch(*task)) {
    if (!wholeLogEntries) WriteTaskDescription(logPath, *task);
    FailCurrent();
    return;
  }
  StartTimer(PollTimer, pacing.pollMs);
  StartTimer(StallTimer, kStallPeriodMs);
  runState = RunRunning;
  if (dialog) {
    dialog->SetStartButtonText(kPauseText);
    if (task->losslessMode != LosslessChosen) dialog->PreviewOn(*transcoder);
    dialog->RefreshRow(*task);
    dialog->ShowProgress(*task, 0);
    dialog->EnableRow(*task, false);
  }
  if (!wholeLogEntries) WriteTaskDescription(logPath, *task);
}

void TaskScheduler::LogEnd(const DSTranscodeConfig& task, TaskLogEnd end) const {
  if (wholeLogEntries) {
    WriteWholeTask(logPath, task, end);
    return;
  }
  switch (end) {
    case TaskLogEnd::Success:
      WriteSuccessLines(logPath, task);
      break;
    case TaskLogEnd::Failure:
      WriteFailureLines(logPath, task);
      break;
    case TaskLogEnd::Abort:
      WriteAbortLines(logPath, task);
      break;
  }
}

bool TaskScheduler::Launch(DSTranscodeConfig& task) {
  if (task.state == TaskNew && !prober(task)) {
    if (dialog) dialog->RefreshRow(task);
    return false;
  }
  // The remux may have been switched off since probing (the check box, the list file).
  if (task.losslessMode != LosslessChosen && !CanReencode(task)) {
    Diag(DiagSeverity::Warning, "scheduler: %s has no quality level to re-encode at; only its remux was possible",
         WideToUtf8(task.srcPath).c_str());
    task.errorText = kTextNotClearEnough;
    if (dialog) dialog->RefreshRow(task);
    return false;
  }
  transcoder = factory(task);
  percent = 0;
  return transcoder->Prepare() && transcoder->Run();
}

void TaskScheduler::OnPollTimer() {
  if (!currentTask || !transcoder || !transcoder->IsActive()) return;
  int32_t state = 0;
  if (!transcoder->GetStatus(state, percent)) return;
  if (runState == RunPaused) {
    PollWhilePaused(state);
    return;
  }
  currentTask->state = state;
  switch (state) {
    case TaskRunning:
      if (dialog) dialog->ShowProgress(*currentTask, percent);
      break;
    case TaskDone:
      FinishCurrent();
      break;
    case TaskFailed:
    case TaskWaiting:  // the graph aborted: the run cannot end on its own
      FailCurrent();
      break;
    default:
      break;
  }
}

void TaskScheduler::PollWhilePaused(int32_t state) {
  if (state == TaskDone) {
    currentTask->state = TaskDone;
    FinishCurrent();
  } else if (state == TaskFailed || state == TaskWaiting) {
    FailCurrent();
  }
}

void TaskScheduler::OnStallTimer() {
  if (currentTask && transcoder && transcoder->IsActive() && transcoder->IsStalled()) FailCurrent();
}

void TaskScheduler::FinishCurrent() {
  if (!currentTask || !transcoder) return;
  SetNow(currentTask->endTime);
  // The transcoder may have written the output under another name than planned.
  currentTask->dstPath = transcoder->Task().dstPath;
  ++thisRun.done;
  if (dialog) {
    dialog->RefreshRow(*currentTask);
    dialog->SetRowStatus(*currentTask, StateText(TaskDone));
    dialog->UpdateTotals();
    dialog->PreviewOffFor(*currentTask);
    dialog->SetStartButtonText(kStartText);
  }
  LogEnd(*currentTask, TaskLogEnd::Success);
  ReleaseTranscoder();
  currentTask = nullptr;
  KillTimer(PollTimer);
  KillTimer(StallTimer);
  StartTimer(NextTimer, pacing.nextAfterDoneMs);
}

void TaskScheduler::FailCurrent() {
  if (!currentTask) return;
  SetNow(currentTask->endTime);
  if (transcoder) currentTask->errorText = transcoder->Task().errorText;
  if (currentTask->errorText.empty()) currentTask->errorText = kUnknownError;
  currentTask->state = TaskFailed;
  ++thisRun.failed;
  LogEnd(*currentTask, TaskLogEnd::Failure);
  if (dialog) dialog->PreviewOffFor(*currentTask);
  KillTimer(PollTimer);
  KillTimer(StallTimer);
  if (dialog) {
    dialog->SetStartButtonText(kStartText);
    dialog->RefreshRow(*currentTask);
    dialog->UpdateTotals();
  }
  if (transcoder) {
    // Abort the mux and stop the graph before anything is deleted; whatever Stop could not
    // remove goes after the graph has ended with the transcoder.
    transcoder->Stop();
    ReleaseTranscoder();
  }
  currentTask = nullptr;
  StartTimer(NextTimer, pacing.nextAfterFailureMs);
}

void TaskScheduler::PauseTask() {
  if (!currentTask || !transcoder || runState != RunRunning) return;
  transcoder->Pause();
  if (dialog) {
    dialog->SetRowStatus(*currentTask, StateText(TaskPaused));
    dialog->SetStartButtonText(kStartText);
  }
  // Timer 1 keeps polling: a paused run may still end (a remux graph is not held).
  KillTimer(StallTimer);
  runState = RunPaused;
  currentTask->state = TaskPaused;
}

void TaskScheduler::ResumeTask() {
  if (!currentTask || !transcoder || runState != RunPaused) return;
  // The run may have ended since the last poll; running a finished graph again would
  // overwrite its output.
  int32_t state = 0;
  if (transcoder->IsActive() && transcoder->GetStatus(state, percent) && state != TaskRunning) {
    PollWhilePaused(state);
    if (currentTask) FailCurrent();  // neither running nor ended: nothing left to resume
    return;
  }
  transcoder->Run();
  if (dialog) dialog->SetStartButtonText(kPauseText);
  StartTimer(PollTimer, pacing.pollMs);
  StartTimer(StallTimer, kStallPeriodMs);
  runState = RunRunning;
  currentTask->state = TaskRunning;
}

void TaskScheduler::StopTask() {
  KillTimer(PollTimer);
  KillTimer(StallTimer);
  KillTimer(NextTimer);
  if (currentTask && transcoder) {
    if (dialog) dialog->PreviewOffFor(*currentTask);
    if (!transcoder->Stop())
      Diag(DiagSeverity::Warning, "scheduler: the transcoder of %s did not stop; it is destroyed",
           WideToUtf8(currentTask->srcPath).c_str());
    SetNow(currentTask->endTime);
    if (dialog) {
      dialog->SetRowStatus(*currentTask, u"");
      dialog->SetStartButtonText(kStartText);
    }
    LogEnd(*currentTask, TaskLogEnd::Abort);
    currentTask->state = TaskWaiting;
    currentTask->startTime = UnsetTime();
    currentTask->endTime = UnsetTime();
    if (dialog) {
      dialog->EnableRow(*currentTask, true);
      dialog->RefreshRow(*currentTask);
    }
    ReleaseTranscoder();
    currentTask = nullptr;
  }
  runState = RunStopped;
}

void TaskScheduler::ReleaseTranscoder() {
  const std::u16string claimed = transcoder->ClaimedOutput();
  transcoder.reset();
  if (!claimed.empty()) DeletePassFileLeftovers(claimed);
  ReleaseFreedMemory();  // the graph's buffers are free now; the next task starts from a trimmed heap
}
