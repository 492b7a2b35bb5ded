#include "transcoder/workers/SpareWorkers.h"

#include <sys/wait.h>

#include <algorithm>

namespace {

// True when the worker has ended (crashed while it waited); then it has been reaped.
bool Ended(const SpawnedWorker& worker) { return waitpid(worker.pid, nullptr, WNOHANG) != 0; }

}  // namespace

SpareWorkers::SpareWorkers(WorkerLaunch launch) : launch_(std::move(launch)) {}

SpareWorkers::~SpareWorkers() {
  std::lock_guard lock(mutex_);
  for (SpawnedWorker& spare : spares_) DiscardWorker(spare);
}

void SpareWorkers::Expect(int tasks, int atOnce) {
  std::lock_guard lock(mutex_);
  tasksLeft_ = std::max(tasks, 0);
  atOnce_ = std::max(atOnce, 1);
  TopUp();
}

std::optional<SpawnedWorker> SpareWorkers::Take() {
  std::lock_guard lock(mutex_);
  std::optional<SpawnedWorker> taken;
  while (!taken && !spares_.empty()) {
    SpawnedWorker spare = spares_.front();
    spares_.pop_front();
    if (Ended(spare)) {
      spare.pid = 0;  // reaped already
      DiscardWorker(spare);
    } else {
      taken = spare;
    }
  }
  if (tasksLeft_ > 0) --tasksLeft_;
  // Without a spare the caller starts its own worker, which needs the clean-up slot a
  // replacement would take when the table is full.
  if (taken) TopUp();
  return taken;
}

int SpareWorkers::Waiting() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(spares_.size());
}

void SpareWorkers::TopUp() {
  while (static_cast<int>(spares_.size()) < std::min(tasksLeft_, atOnce_)) {
    std::optional<SpawnedWorker> spare = SpawnWorker(launch_);
    if (!spare) return;  // the task then starts its own and reports why it cannot
    if (spare->cleanupSlot < 0) {
      // A spare the second signal could not kill must not wait unseen.
      DiscardWorker(*spare);
      return;
    }
    spares_.push_back(*spare);
  }
}
