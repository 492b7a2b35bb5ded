#include "transcoder/tasks/SchedulerGroup.h"

#include "platform/kernel/CpuBudget.h"

#include <algorithm>

namespace {

// Polled twice a second, and a finished or failed task's place goes to the next one at
// once: the two seconds a lone scheduler keeps a finished row in view before the next
// task would leave a CPU share idle each time here (in a batch of 15 s tasks, over a tenth
// of the run), and a second's poll would notice each end half a second late on average.
// The row shows its end all the same.
constexpr SchedulerPacing kGroupPacing{500, kStartDelayMs, 0, 0};

}  // namespace

int SimultaneousTaskCount(uint32_t stored) {
  return static_cast<int>(std::clamp<uint32_t>(stored, 1, static_cast<uint32_t>(UsableCpuCount())));
}

SchedulerGroup::SchedulerGroup(TaskList& tasks, SchedulerView* view, FactoryForThreads factoryFor, TaskProber prober)
    : tasks_(tasks), view_(view), factoryFor_(std::move(factoryFor)), prober_(std::move(prober)) {}

SchedulerGroup::~SchedulerGroup() {
  DetachView();
  schedulers_.clear();  // each one stops its task
}

void SchedulerGroup::SetLogPath(const std::u16string& path) {
  logPath_ = path;
  for (const auto& scheduler : schedulers_) scheduler->SetLogPath(path);
}

void SchedulerGroup::SetTaskGate(TaskGate gate) { gate_ = std::move(gate); }

void SchedulerGroup::DetachView() {
  view_ = nullptr;
  for (const auto& scheduler : schedulers_) scheduler->DetachView();
}

bool SchedulerGroup::Busy(const TaskScheduler& scheduler) {
  return scheduler.RunState() != RunStopped || scheduler.CurrentTask() || scheduler.TimerInterval(NextTimer) >= 0;
}

bool SchedulerGroup::Idle() const {
  return std::none_of(schedulers_.begin(), schedulers_.end(), [](const auto& s) { return Busy(*s); });
}

bool SchedulerGroup::AnyRunning() const {
  return std::any_of(schedulers_.begin(), schedulers_.end(),
                     [](const auto& s) { return s->CurrentTask() && s->RunState() == RunRunning; });
}

bool SchedulerGroup::AnyNotStopped() const {
  return std::any_of(schedulers_.begin(), schedulers_.end(),
                     [](const auto& s) { return s->RunState() != RunStopped || s->CurrentTask(); });
}

TaskScheduler* SchedulerGroup::SchedulerOf(const DSTranscodeConfig& task) const {
  for (const auto& scheduler : schedulers_)
    if (scheduler->CurrentTask() == &task) return scheduler.get();
  return nullptr;
}

TaskScheduler::RunCounts SchedulerGroup::ThisRun() const {
  TaskScheduler::RunCounts counts = earlier_;
  for (const auto& scheduler : schedulers_) {
    counts.done += scheduler->ThisRun().done;
    counts.failed += scheduler->ThisRun().failed;
  }
  return counts;
}

bool SchedulerGroup::Admits(const TaskScheduler* self, DSTranscodeConfig& task) {
  if (heldBack_.count(&task)) return false;
  for (const auto& other : schedulers_)
    if (other.get() != self && other->CurrentTask() == &task) return false;
  return !gate_ || gate_(task);
}

void SchedulerGroup::Start(int count) {
  if (!Idle()) return;
  heldBack_.clear();
  earlier_ = {};
  // Each task's libraries get an even share of the CPUs: together they never start more
  // threads than there are CPUs to run them.
  const int threads = std::max(1, UsableCpuCount() / std::max(1, count));
  const TranscoderFactory factory = factoryFor_(threads);
  schedulers_.clear();
  for (int i = 0; i < count; ++i) {
    auto scheduler = std::make_unique<TaskScheduler>(tasks_, view_, factory, prober_);
    scheduler->SetLogPath(logPath_);
    scheduler->SetWholeLogEntries(true);  // the entries of tasks that end in any order
    scheduler->SetPacing(kGroupPacing);
    scheduler->SetTaskGate([this, self = scheduler.get()](DSTranscodeConfig& task) { return Admits(self, task); });
    schedulers_.push_back(std::move(scheduler));
  }
  for (const auto& scheduler : schedulers_) scheduler->StartCommand();
}

std::vector<TaskScheduler*> SchedulerGroup::Targets(const std::vector<const DSTranscodeConfig*>& tasks) const {
  std::vector<TaskScheduler*> targets;
  if (tasks.empty()) {
    for (const auto& scheduler : schedulers_) targets.push_back(scheduler.get());
    return targets;
  }
  for (const DSTranscodeConfig* task : tasks)
    if (TaskScheduler* scheduler = SchedulerOf(*task)) targets.push_back(scheduler);
  return targets;
}

void SchedulerGroup::Restart(TaskScheduler& scheduler) {
  earlier_.done += scheduler.ThisRun().done;
  earlier_.failed += scheduler.ThisRun().failed;
  scheduler.StartCommand();  // from stopped: counts anew, the next task in 200 ms
}

void SchedulerGroup::Pause(const std::vector<const DSTranscodeConfig*>& tasks) {
  for (TaskScheduler* scheduler : Targets(tasks)) {
    if (scheduler->CurrentTask())
      scheduler->PauseTask();
    else if (tasks.empty() && Busy(*scheduler))
      scheduler->StopTask();  // parked between two tasks: nothing new starts while paused
  }
}

void SchedulerGroup::Resume(const std::vector<const DSTranscodeConfig*>& tasks) {
  if (tasks.empty()) heldBack_.clear();
  for (TaskScheduler* scheduler : Targets(tasks)) {
    if (scheduler->RunState() == RunPaused)
      scheduler->ResumeTask();
    else if (tasks.empty() && !Busy(*scheduler))
      Restart(*scheduler);
  }
}

void SchedulerGroup::Stop(const std::vector<const DSTranscodeConfig*>& tasks) {
  if (tasks.empty()) {
    for (const auto& scheduler : schedulers_) scheduler->StopTask();
    return;
  }
  std::vector<TaskScheduler*> stopped;
  for (const DSTranscodeConfig* task : tasks) {
    TaskScheduler* scheduler = SchedulerOf(*task);
    if (!scheduler) continue;
    heldBack_.insert(task);
    scheduler->StopTask();
    stopped.push_back(scheduler);
  }
  // Only while the run goes on elsewhere: stopping the last task ends the run, as a stop
  // does, without a shutdown check.
  for (TaskScheduler* scheduler : stopped)
    if (!Idle()) Restart(*scheduler);
}
