/*
 * Runs the blocking loop behind waits: WaitForAny sleeps on a Waiter on its own stack, which
 * WakeWaiters reaches through each object's list while the wait lock is held.
 */
#include "platform/kernel/KernelObject.h"

#include <algorithm>

#include "platform/kernel/Sync.h"
#include "platform/kernel/Thread.h"

std::mutex& KernelObject::WaitLock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: detached threads may outlive exit
  return *lock;
}

void KernelObject::WakeWaiters() {
  for (Waiter* waiter : waiters_) waiter->wake.notify_one();
}

DWORD KernelObject::WaitForAny(const std::vector<std::shared_ptr<KernelObject>>& objects, DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so wakes that lead to no acquisition do not lengthen the wait; unused for
  // INFINITE.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  const DWORD tid = GetCurrentThreadId();
  Waiter waiter;
  std::unique_lock<std::mutex> lock(WaitLock());
  for (;;) {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->TryAcquire(tid)) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    // Tested after the tries above, so an object signalled just as the time runs out is still
    // acquired.
    if (milliseconds != INFINITE && Clock::now() >= deadline) return WAIT_TIMEOUT;
    for (const auto& object : objects) object->waiters_.push_back(&waiter);
    if (milliseconds == INFINITE) {
      waiter.wake.wait(lock);
    } else {
      waiter.wake.wait_until(lock, deadline);
    }
    // Both returns lie above the registration, so no list keeps a pointer to the dead Waiter. An
    // object passed twice is registered twice and removed twice.
    for (const auto& object : objects) {
      auto& list = object->waiters_;
      auto it = std::find(list.begin(), list.end(), &waiter);
      if (it != list.end()) list.erase(it);
    }
  }
}
