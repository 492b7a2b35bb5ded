// TaskScheduler: runs the waiting tasks of a TaskList strictly one after another.
//
// How it works. Everything happens on the thread that owns the scheduler (the UI thread of
// the window program, the main thread of orx-transcode), driven by three Qt timers that
// carry the window timer numbers of the program:
//
//   timer 1  1000 ms    polls the running transcoder for state and percent (OnPollTimer)
//   timer 2  200 ms after Start, 2000 ms after a task finished, 1000 ms after one failed:
//                       saves the list and starts the next waiting task (OnNextTimer)
//   timer 4  100000 ms  asks the transcoder whether the run has stalled (OnStallTimer)
//
// StartNext takes the first task in state 0 or 1 that the gate lets it start (every one
// without a gate; a list shared with other processes gates on SharedTaskList::Claim),
// probing it when it is new, creates its
// transcoder through the factory, prepares and runs it, and logs the task description.
// Each poll copies the reported state into the task: 5 ends the task as done
// (FinishCurrent), 6 as failed (FailCurrent). `runState` is 1 running, 2 paused, 3 stopped;
// finishing or failing a task leaves it as it was, so the run moves on by timer 2 until
// StartNext finds no waiting task, sets 3 and asks the view for the shutdown check.
//
// Where this goes beyond the plain description of the program, for soundness:
// - A failed task's transcoder is stopped and its temporary and pass files deleted, so a
//   leftover ".!rx" cannot fill the disk for the tasks after it. Whatever a task's encoder
//   still leaves while it is torn down (its pass files) is deleted after the transcoder is
//   gone, also after a stop or a finished run — only beside the output name that run
//   claimed, since any other name may be another process's.
// - A reported state 1 (the graph aborted) from an active transcoder fails the task with
//   "未知错误" instead of leaving it running for ever.
// - Polling goes on while paused (a remux can finish while paused, nothing holds it), the
//   paused task keeps state 4 until it really ends, and ResumeTask runs only a transcoder
//   that has not finished meanwhile.
// - When the transcoder's Stop fails, StopTask still destroys it (its destructor ends the
//   graph) and deletes the partial output, so there is never a second transcoder beside a
//   stopped one.
// - FailCurrent always leaves the task in state 6 (with "未知错误" when no reason was
//   given), so a task is never retried in a loop.
//
// Ownership: the scheduler owns the running task's transcoder; the TaskList (and the
// records in it) and the view belong to the caller and must outlive the scheduler, or the
// view must be detached first. `currentTask` points into the list: the owner must stop the
// scheduler (StopTask) before removing the current task from the list.
#pragma once

#include "transcoder/tasks/SchedulerView.h"
#include "transcoder/tasks/TaskList.h"
#include "transcoder/tasks/TaskLog.h"
#include "transcoder/tasks/TaskTranscoder.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum SchedulerRunState : int32_t { RunRunning = 1, RunPaused = 2, RunStopped = 3 };

// The timers by their window timer numbers.
enum SchedulerTimer : int { PollTimer = 1, NextTimer = 2, StallTimer = 4 };

inline constexpr int kPollPeriodMs = 1000;
inline constexpr int kStartDelayMs = 200;
inline constexpr int kNextAfterDoneMs = 2000;
inline constexpr int kNextAfterFailureMs = 1000;
inline constexpr int kStallPeriodMs = 100000;

// The waits of timers 1 and 2. The window program keeps the defaults: a finished row stays
// in view for two seconds before the next task starts. A caller without a window (the
// command-line tool) has nothing to show in those pauses and may shorten them.
struct SchedulerPacing {
  int pollMs = kPollPeriodMs;
  int startDelayMs = kStartDelayMs;
  int nextAfterDoneMs = kNextAfterDoneMs;
  int nextAfterFailureMs = kNextAfterFailureMs;
};

// Answers whether this process may start task now; may update the task (to the state
// another process left it in). Called on the scheduler's thread.
using TaskGate = std::function<bool(DSTranscodeConfig& task)>;

class TaskScheduler {
 public:
  // tasks and view are not owned; view may be null (nothing is shown).
  TaskScheduler(TaskList& tasks, SchedulerView* view, TranscoderFactory factory, TaskProber prober);
  // Detaches the view and stops a running or paused task (it is logged as aborted and
  // returns to waiting).
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // The task log: program folder + "/ORXLOG.txt".
  void SetLogPath(const std::u16string& path) { logPath = path; }
  // Takes effect from the next timer started.
  void SetPacing(const SchedulerPacing& value) { pacing = value; }
  // From now on StartNext starts only tasks the gate lets it (an empty gate: all).
  void SetTaskGate(TaskGate value) { gate = std::move(value); }
  // True: a task's description goes into the task log with its end lines, in one entry,
  // instead of when it starts (for schedulers that run beside others: see TaskLog.h).
  void SetWholeLogEntries(bool value) { wholeLogEntries = value; }
  // From now on nothing is shown (the window is going away).
  void DetachView() { dialog = nullptr; }

  // The start button: stopped → timer 2 in 200 ms; paused → ResumeTask; running → PauseTask.
  void StartCommand();
  void StartNext();
  void PauseTask();
  void ResumeTask();
  void StopTask();
  void OnPollTimer();
  void OnStallTimer();
  void OnNextTimer();
  void FailCurrent();
  void FinishCurrent();

  int32_t RunState() const { return runState; }
  // Tasks that ended done and failed since Start was last pressed while stopped.
  struct RunCounts {
    int done = 0;
    int failed = 0;
  };
  RunCounts ThisRun() const { return thisRun; }
  DSTranscodeConfig* CurrentTask() const { return currentTask; }
  TaskTranscoder* CurrentTranscoder() const { return transcoder.get(); }
  const std::u16string& LogPath() const { return logPath; }
  // The period of a running timer, or -1 when it is not running.
  int TimerInterval(SchedulerTimer timer) const;

 private:
  QTimer& Timer(SchedulerTimer timer);
  void StartTimer(SchedulerTimer timer, int periodMs) { Timer(timer).start(periodMs); }
  void KillTimer(SchedulerTimer timer) { Timer(timer).stop(); }
  // Probes a new task, then creates, prepares and runs its transcoder; false when a step failed.
  bool Launch(DSTranscodeConfig& task);
  // Applies a state reported while paused: only the end of the task counts.
  void PollWhilePaused(int32_t state);
  // The task's end in the task log (with its description, in whole-entry mode).
  void LogEnd(const DSTranscodeConfig& task, TaskLogEnd end) const;
  // Destroys the transcoder (ending its graph, removing its uncommitted temporary), then
  // deletes the pass files its encoder left beside the output name it had claimed.
  void ReleaseTranscoder();

  std::unique_ptr<TaskTranscoder> transcoder;  // the running task's; null when idle
  DSTranscodeConfig* currentTask = nullptr;    // not owned; null when idle
  TaskList& tasks;
  SchedulerView* dialog;  // not owned; null while the program shuts down
  std::u16string logPath;
  int32_t runState = RunStopped;
  SchedulerPacing pacing;
  RunCounts thisRun;
  int32_t percent = 0;  // the running task's last reported percent (kept when the duration is unknown)
  bool wholeLogEntries = false;

  TranscoderFactory factory;
  TaskProber prober;
  TaskGate gate;
  QTimer pollTimer;   // timer 1
  QTimer nextTimer;   // timer 2
  QTimer stallTimer;  // timer 4
};
