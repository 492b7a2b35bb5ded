// SpareWorkers: workers started ahead of their tasks, so that a worker's start (mostly the
// dynamic linker loading the media libraries, which a worker does before it waits for its
// task) overlaps what the run does before a task can use it: the parent's own start, the
// probing of the source, the previous task's encoding.
//
// A run says how many tasks it has and how many run at once (Expect); that many spares start
// at once, up to the number of tasks. Each task's transcoder takes one (Take) instead of
// starting its own, and a replacement starts while tasks are left that have not taken one,
// so that the next task's worker is ready when a task ends. A spare that died while it
// waited is discarded, never handed out. Spares that are never taken (a source that failed
// probing, an interrupted run) are killed and reaped when the run ends (the destructor):
// they hold no task and no file. While it waits, a spare is registered for the
// second-signal clean-up like any worker.
//
// Threads: the schedulers of a run take spares from their one thread; the lock only keeps
// a stray caller from corrupting the list. Ownership: this owns the spares it holds; a
// taken spare is the taker's (SpawnedWorker). It must outlive every transcoder given it.
#pragma once

#include "transcoder/workers/WorkerSpawn.h"

#include <deque>
#include <mutex>
#include <optional>

class SpareWorkers {
 public:
  explicit SpareWorkers(WorkerLaunch launch);
  ~SpareWorkers();
  SpareWorkers(const SpareWorkers&) = delete;
  SpareWorkers& operator=(const SpareWorkers&) = delete;

  // The run has `tasks` tasks, `atOnce` at a time: starts the first spares. Called again
  // when the run knows better (a first guess from the command line, then the plan); the
  // spares already waiting stay.
  void Expect(int tasks, int atOnce);
  // A live spare for the next task, or nullopt (none expected, or none could start).
  std::optional<SpawnedWorker> Take();
  // Spares waiting now.
  int Waiting();

 private:
  // Starts spares until min(tasksLeft_, atOnce_) wait. Called with mutex_ held.
  void TopUp();

  const WorkerLaunch launch_;
  std::mutex mutex_;  // protects everything below
  std::deque<SpawnedWorker> spares_;
  int tasksLeft_ = 0;  // tasks expected that have not taken a worker yet
  int atOnce_ = 0;
};
