// Kernel objects: the things a HANDLE stands for, and the wait machinery shared by every
// waitable kind (events, semaphores, mutexes, threads).
//
// How waiting works. One process-wide lock, the wait lock, protects the signal state of
// every waitable object and each object's list of blocked waiters. A wait takes the lock,
// tries its objects in index order (TryAcquire both tests and consumes: it resets an
// auto-reset event, takes a semaphore count, acquires a mutex), and when none is
// signalled it registers its Waiter with each object and sleeps on the Waiter's own
// condition variable until woken or timed out, then unregisters and tries again. A
// signalling call changes the state under the lock and wakes the waiters registered with
// that object only. Because testing and consuming happen in one step under the lock, a
// wait-any consumes exactly the object it reports, the lowest signalled index.
//
// One global lock keeps wait-any simple and free of lock-order problems; the sections it
// protects are a few instructions long.
//
// Lifetime: objects are held by std::shared_ptr. The handle table holds one reference per
// open handle; a wait holds its own references while it sleeps, so closing a handle that
// another thread waits on is safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/WinTypes.h"

class KernelObject {
 public:
  virtual ~KernelObject() = default;

  // Whether WaitForSingleObject/WaitForMultipleObjects accept this object.
  virtual bool IsWaitable() const { return false; }

  // Under the wait lock: true when a wait by thread `tid` is satisfied now, consuming
  // what the wait gets.
  virtual bool TryAcquire(DWORD tid) { return false; }

  // The process-wide wait lock (see above).
  static std::mutex& WaitLock();

  // Under the wait lock: wakes every thread blocked in a wait on this object.
  void WakeWaiters();

  // Waits for any of the objects (all waitable); answers the index acquired or
  // WAIT_TIMEOUT.
  static DWORD WaitForAny(const std::vector<std::shared_ptr<KernelObject>>& objects, DWORD milliseconds);

 private:
  struct Waiter {
    std::condition_variable wake;
  };
  std::vector<Waiter*> waiters_;  // guarded by the wait lock
};
