// SchedulerGroup: the window program's run of several tasks at once.
//
// How it works. A run of N tasks at once is N TaskSchedulers side by side over the window's
// TaskList, each one the same scheduler that otherwise runs the tasks one after another
// (its timers, states, row texts and log blocks), reporting to the same view. What keeps
// them apart is each one's gate: a scheduler takes only a waiting task that no other
// scheduler of the group holds and that the user has not stopped on its own during this
// run, and only then asks the window's own gate (the claim in the list shared with other
// processes, which answers yes to a claim this process already holds: so the group's own
// test comes first). Unlike a lone scheduler, they poll every 500 ms and start the next
// task as soon as one ends (kGroupPacing says why). The transcoders come from a factory made
// for the run's thread budget (the CPUs this process may use, shared out among the N
// tasks): in the program, each task runs in a worker process, so that a crash inside a
// library fails that task's row alone.
// Each task's entry in the task log (its description and how it ended) is written in one
// write when the task ends, so entries of several tasks never interleave and every end line
// stands under its own task's description.
//
// Commands act on the schedulers of given tasks or on all of them:
// - Pause(all) pauses every running task and parks the schedulers that are between two
//   tasks (stopped with nothing to stop), so that nothing new starts while paused;
//   Resume(all) resumes every paused task and starts every parked or stopped scheduler
//   again, which also releases the tasks the user held back.
// - Stop(tasks) stops those tasks (each logged as aborted, back to waiting) and holds them
//   back from this run; their schedulers go on with the next waiting task while the run
//   goes on elsewhere. Stop(all) stops every scheduler: the run is over.
//
// The run ends when every scheduler has found nothing left to start (Idle); each one asks
// the view for its shutdown check when it stops, and the view acts only once the group is
// idle. Counts of the tasks the run finished and failed survive a scheduler's restart.
//
// Ownership: the group owns its schedulers; the TaskList and the view are the caller's and
// must outlive the group, or the view must be detached first. Destroying the group stops
// every task as the destruction of a scheduler does. Everything runs on the thread that
// owns the group.
#pragma once

#include "transcoder/tasks/TaskScheduler.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The stored "同时转码任务数" as used: within 1 and the CPUs this process may use.
int SimultaneousTaskCount(uint32_t stored);

class SchedulerGroup {
 public:
  // The transcoder factory of a run whose tasks get `threads` library threads each.
  using FactoryForThreads = std::function<TranscoderFactory(int threads)>;
  // tasks and view are not owned; view may be null.
  SchedulerGroup(TaskList& tasks, SchedulerView* view, FactoryForThreads factoryFor, TaskProber prober);
  ~SchedulerGroup();
  SchedulerGroup(const SchedulerGroup&) = delete;
  SchedulerGroup& operator=(const SchedulerGroup&) = delete;

  // Both apply to the schedulers of every later run too.
  void SetLogPath(const std::u16string& path);
  // The gate asked after the group's own one (an empty gate lets every task through).
  void SetTaskGate(TaskGate gate);
  void DetachView();

  // Starts a run of `count` tasks at once; only while Idle (otherwise nothing happens).
  void Start(int count);
  // Nothing runs, is paused, or is about to start.
  bool Idle() const;
  // A task runs (not paused).
  bool AnyRunning() const;
  // Some scheduler is not stopped (running, between two tasks, or paused).
  bool AnyNotStopped() const;
  // The scheduler of the group whose current task is task; null when none.
  TaskScheduler* SchedulerOf(const DSTranscodeConfig& task) const;
  TaskScheduler::RunCounts ThisRun() const;
  const std::vector<std::unique_ptr<TaskScheduler>>& Schedulers() const { return schedulers_; }

  // The schedulers of tasks (those that are current tasks of the group), or all when empty.
  void Pause(const std::vector<const DSTranscodeConfig*>& tasks);
  void Resume(const std::vector<const DSTranscodeConfig*>& tasks);
  void Stop(const std::vector<const DSTranscodeConfig*>& tasks);
  // The task is leaving the list: it is no longer held back.
  void Forget(const DSTranscodeConfig& task) { heldBack_.erase(&task); }

 private:
  bool Admits(const TaskScheduler* self, DSTranscodeConfig& task);
  // The schedulers of tasks, or all of them when tasks is empty.
  std::vector<TaskScheduler*> Targets(const std::vector<const DSTranscodeConfig*>& tasks) const;
  // StartCommand on a stopped scheduler, keeping the counts of what it ran so far.
  void Restart(TaskScheduler& scheduler);
  static bool Busy(const TaskScheduler& scheduler);

  TaskList& tasks_;
  SchedulerView* view_;  // not owned; null while the program shuts down
  FactoryForThreads factoryFor_;
  TaskProber prober_;
  TaskGate gate_;
  std::u16string logPath_;
  std::vector<std::unique_ptr<TaskScheduler>> schedulers_;
  std::set<const DSTranscodeConfig*> heldBack_;  // stopped on their own during this run
  TaskScheduler::RunCounts earlier_;             // of schedulers restarted during this run
};
