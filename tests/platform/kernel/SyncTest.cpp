// Events, semaphores, mutexes, waits, critical sections and interlocked operations.
#include "platform/kernel/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/kernel/CriticalSectionGuard.h"
#include "platform/kernel/Thread.h"

namespace {

// Runs `body` on another thread and joins it; the body must not block without limit.
template <class F>
void OnOtherThread(F body) {
  // Joining before the return keeps locals that the body captured by reference alive, and makes
  // its effects visible to the caller's next check.
  std::thread thread(body);
  thread.join();
}

TEST(EventTest, AutoResetReleasesOneWaitThenResets) {
  // FALSE asks for auto-reset and TRUE starts the event signalled, so the first wait succeeds
  // without a SetEvent. A timeout of 0 only polls the state.
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the first wait reset it
  ASSERT_TRUE(SetEvent(event));
  ASSERT_TRUE(SetEvent(event));  // setting twice is still one signal
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
  // Here the event is manual-reset and starts unsignalled. A successful wait leaves it set, which
  // is why two waits in a row succeed after one SetEvent.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(EventTest, SetFromAnotherThreadWakesABlockedWait) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] {
    // The delay gives the main thread time to block, so the signal has to wake a wait already in
    // progress.
    Sleep(50);
    SetEvent(event);
  });
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  // The limit is well above the 50 ms delay and below the 5000 ms timeout, so it tells a prompt
  // wake from one noticed only near the timeout.
  EXPECT_LT(GetTickCount64() - start, 4000u);
  setter.join();
  CloseHandle(event);
}

TEST(EventTest, ManualResetWakesEveryWaiterAutoResetExactlyOne) {
  // The same three waiters run against both kinds of event. The 500 ms timeout lets the two that
  // an auto-reset event does not release give up, so the joins below finish and the count stays at
  // 1.
  for (BOOL manual : {TRUE, FALSE}) {
    HANDLE event = CreateEventW(nullptr, manual, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        if (WaitForSingleObject(event, 500) == WAIT_OBJECT_0) ++woken;
      });
    }
    // Lets the waiters block first, so that the single SetEvent meets waits already in progress.
    Sleep(50);
    SetEvent(event);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), manual ? 3 : 1) << (manual ? "manual" : "auto");
    CloseHandle(event);
  }
}

TEST(SemaphoreTest, CountsUpToTheMaximum) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 3, nullptr);
  ASSERT_NE(semaphore, nullptr);
  LONG previous = -1;
  // The count starts at 1 with a maximum of 3. Adding 2 fills it, and previous receives the count
  // from before the release, 1.
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 1);
  // Past the maximum: refused, and the count stays 3.
  SetLastError(0);
  // The last error was cleared just before, so the code read next must come from this refusal.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  // Three waits drain the count and the fourth times out, which shows that the refused release
  // added nothing.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0) << i;
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  CloseHandle(semaphore);
}

TEST(SemaphoreTest, LargeMaximumAndBadArguments) {
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
  LONG previous = 0;
  // One release takes the count from 0 to the largest LONG, so adding even 1 more would overflow a
  // 32-bit sum.
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 0x7FFFFFFF, &previous));
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));  // no overflow past the maximum
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  // A release must add at least 1.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(semaphore);
  // An initial count above the maximum is refused, and so is a maximum of 0.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 2, 1, nullptr), nullptr);
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WaitTest, WaitAnyAnswersTheLowestSignalledIndexAndConsumesOnlyIt) {
  // Index 0 starts unsignalled, index 1 is a signalled auto-reset event, and index 2 is a
  // semaphore with two counts. The four polls below therefore answer 1, 2, 2 and a timeout.
  HANDLE events[3] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, TRUE, nullptr),
                      CreateSemaphoreW(nullptr, 2, 5, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Index 1 was consumed; the semaphore (index 2) kept both its counts.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
  // With both events set, the wait must pick index 0 and leave index 1 signalled.
  SetEvent(events[0]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_OBJECT_0);  // still set: not consumed above
  for (HANDLE h : events) CloseHandle(h);
}

TEST(WaitTest, WaitAnyTimesOutThenWakesOnALaterSignal) {
  HANDLE handles[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 100), WAIT_TIMEOUT);
  // The bound sits 10 ms under the 100 ms timeout to allow for clock granularity.
  EXPECT_GE(GetTickCount64() - start, 90u);
  std::thread setter([&] {
    Sleep(30);
    SetEvent(handles[1]);
  });
  // Index 0 is never set, so the wake must come from index 1 and the answer carries that index.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 5000), WAIT_OBJECT_0 + 1);
  setter.join();
  for (HANDLE h : handles) CloseHandle(h);
}

TEST(WaitTest, BadHandlesAndArgumentsFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // The event was signalled when it was closed, so a wait that still reached the object would
  // succeed. WAIT_FAILED shows that the handle value no longer leads to it.
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);  // closed
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Null, the invalid handle value and a number that no create call returned here must all be
  // refused by a return value, not by a crash.
  for (HANDLE bad : {HANDLE(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345)}) {
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(bad));
  }
  HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  // The handle is open but names a semaphore, so the kind of object is checked as well as the
  // handle.
  EXPECT_FALSE(SetEvent(semaphore));  // not an event
  // A count of 0 is refused even though the array pointer is valid.
  EXPECT_EQ(WaitForMultipleObjects(0, &semaphore, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(semaphore);
}

TEST(WaitTest, ClosingTheHandleDoesNotEndAWaitInProgress) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The start value differs from WAIT_TIMEOUT, so the final check passes only if the waiter stored
  // its result.
  std::atomic<DWORD> result{12345};
  // The handle is closed about 50 ms into this 300 ms wait. The wait must run to its timeout,
  // neither failing nor reporting a signal.
  std::thread waiter([&] { result = WaitForSingleObject(event, 300); });
  Sleep(50);
  CloseHandle(event);  // the waiter's reference keeps the object alive
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
}

TEST(MutexTest, RecursiveOwnershipAndReleaseByOwnerOnly) {
  // TRUE makes this thread the owner at once, with one hold. The wait below adds a second, so two
  // releases are needed and a third fails.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // the owner enters again
  // Ownership belongs to a thread. A wait on this thread would just enter again, so exclusion has
  // to be tested from another one.
  OnOtherThread([mutex] {
    EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  });
  EXPECT_TRUE(ReleaseMutex(mutex));
  OnOtherThread([mutex] { EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_TIMEOUT); });  // still held once
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Both holds are gone, so the former owner is refused like any other thread.
  EXPECT_FALSE(ReleaseMutex(mutex));
  // The other thread can now take the mutex, and it releases it itself because only the owner may.
  OnOtherThread([mutex] {
    EXPECT_EQ(WaitForSingleObject(mutex, 20), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
  });
  CloseHandle(mutex);
}

TEST(NamedObjectTest, SameNameInOneProcessIsTheSameObject) {
  // Creating a named object gives a handle whether the object is new or already there, so the last
  // error is what tells the two apart. It has to be read before another call.
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"kernel-test-event");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE second = CreateEventW(nullptr, TRUE, FALSE, u"kernel-test-event");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(second, nullptr);
  // The handles differ but lead to one object, so a signal set through the first is seen through
  // the second.
  EXPECT_NE(first, second);
  SetEvent(first);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  // Another kind of object cannot take the name.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"kernel-test-event"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Both handles must be closed before the name is free again.
  CloseHandle(first);
  CloseHandle(second);
  // The name went with the last handle.
  HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, u"kernel-test-event");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The old event was manual-reset and left signalled, so a timeout here proves that this is a new
  // object.
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
  CloseHandle(fresh);
}

TEST(CriticalSectionTest, RecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  // This entry and the TryEnter below make two holds. After one leave the section is still held,
  // and after the second another thread can enter.
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));  // recursion
  // Tried from another thread because the owner's own attempt would succeed as recursion.
  OnOtherThread([&cs] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); });
  LeaveCriticalSection(&cs);
  OnOtherThread([&cs] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); });
  LeaveCriticalSection(&cs);
  OnOtherThread([&cs] {
    // The thread that enters must also leave, before it ends.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  });
  DeleteCriticalSection(&cs);
}

TEST(CriticalSectionTest, ProtectsACounterUnderContention) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  // The plain counter relies on the section alone, while atomicCounter is raised outside it and
  // relies on the interlocked call. Four threads with 20000 rounds give 80000 for both, and a lost
  // update would show as a smaller total.
  long counter = 0;
  volatile LONG atomicCounter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
        InterlockedIncrement(&atomicCounter);
      }
    });
  }
  // The totals are read only after the joins, when no thread is changing them.
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  EXPECT_EQ(atomicCounter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(InterlockedTest, AnswerNewOrPreviousValuesAsDocumented) {
  // Increment and decrement answer the new value, while the exchange calls and the add answer the
  // previous one.
  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  // The arguments are target, new value and expected value. The value 9 is not the expected 8, so
  // 1 is not stored; the next call expects 9 and stores it.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);  // no match: unchanged
  EXPECT_EQ(value, 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
  EXPECT_EQ(value, 1);
  // Adding -3 to 1 leaves -2, and the call answers the 1 from before.
  EXPECT_EQ(InterlockedExchangeAdd(&value, -3), 1);
  EXPECT_EQ(value, -2);
  volatile LONG top = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&top), static_cast<LONG>(0x80000000u));  // 32-bit wrap, as LONG
}

TEST(TickCountTest, AdvancesWithSleep) {
  const ULONGLONG start = GetTickCount64();
  Sleep(30);
  const ULONGLONG elapsed = GetTickCount64() - start;
  // Ticks are whole milliseconds, so a 30 ms sleep is allowed to read as 29.
  EXPECT_GE(elapsed, 29u);
}

// The guard holds the section for its scope and leaves it on a return or an exception.
TEST(SyncTest, CriticalSectionGuardLeavesOnEveryExit) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  // Probes from a new thread, because the section is recursive and the holder's own attempt would
  // succeed. The probe leaves again if it got in, so it does not change the state it reports.
  auto freeElsewhere = [&] {
    bool entered = false;
    std::thread other([&] {
      entered = TryEnterCriticalSection(&section);
      if (entered) LeaveCriticalSection(&section);
    });
    other.join();
    return entered;
  };
  {
    CriticalSectionGuard hold(&section);
    EXPECT_FALSE(freeElsewhere());
  }
  EXPECT_TRUE(freeElsewhere());
  try {
    CriticalSectionGuard hold(&section);
    // Unwinding destroys the guard before the handler runs, so the section is already free when
    // the probe below tries it.
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(freeElsewhere());
  DeleteCriticalSection(&section);
}

}  // namespace
