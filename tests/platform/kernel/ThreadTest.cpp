// Threads: waitable handles, exit codes, ids, suspension and what TerminateThread does.
#include "platform/kernel/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/Sync.h"

namespace {

// Runs small routines on threads made by CreateThread and checks what their handles report while
// they run, after they return and after TerminateThread. Most tests hand the routine a Gate that
// lives on the test's stack: the routine records that it ran, waits for the release event and
// marks itself finished. A test must therefore not return while a routine can still touch its
// gate. Waits have time limits, so a failure shows up as a failed check and not as a hang.
DWORD ReturnParameter(LPVOID parameter) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)); }

// State shared by a test and its routine. The fields are atomic because both threads use them
// without a lock. The event is manual-reset, so a release set before the routine reaches its wait
// is not lost. The destructor closes the event, so the routine must be done by then.
struct Gate {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> tid{0};
  std::atomic<bool> ran{false};
  std::atomic<bool> finished{false};
  ~Gate() { CloseHandle(release); }
  // Polls (bounded) until the routine has stopped touching the gate.
  bool WaitFinished() {
    for (int i = 0; i < 500 && !finished; ++i) Sleep(10);
    return finished;
  }
};

// Records its thread id, then waits (bounded) for the gate.
DWORD WaitAtGate(LPVOID parameter) {
  auto* gate = static_cast<Gate*>(parameter);
  gate->tid = GetCurrentThreadId();
  gate->ran = true;
  WaitForSingleObject(gate->release, 5000);
  gate->finished = true;  // the last touch of the gate
  // A fixed result that the tests can recognise as the exit code.
  return 7;
}

TEST(ThreadTest, HandleIsSignalledWithTheRoutinesResult) {
  DWORD tid = 0;
  // The number 42 travels in the pointer value itself, and ReturnParameter casts it back, so no
  // storage has to outlive the call.
  HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(uintptr_t{42}), 0, &tid);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(ThreadTest, StillActiveWhileRunningAndIdMatches) {
  Gate gate;
  DWORD tid = 0;
  HANDLE thread = CreateThread(nullptr, 64 * 1024, WaitAtGate, &gate, 0, &tid);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  // The gate is still closed, so the routine cannot have returned, and the code reads as
  // STILL_ACTIVE instead of a result.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  SetEvent(gate.release);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(gate.tid.load(), tid);
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
}

TEST(ThreadTest, SuspendedThreadStartsOnResume) {
  Gate gate;
  // The gate is opened before the thread exists, so suspension alone can explain the timeout
  // below.
  SetEvent(gate.release);
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(gate.ran.load());
  // The answer is the suspend count from before the call: 1 for a thread created suspended, and 0
  // further down, when the thread has already finished.
  EXPECT_EQ(ResumeThread(thread), 1u);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(gate.ran.load());
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST(ThreadTest, ClosingTheHandleLeavesTheThreadRunning) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(gate.release);
  // With the handle closed there is nothing left to wait on, so the gate reports the end. This
  // wait also keeps the gate alive until the routine is done with it.
  EXPECT_TRUE(gate.WaitFinished());
}

TEST(ThreadTest, TerminateSignalsTheHandleAndKeepsTheGivenExitCode) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);  // the caller's "wait, then terminate"
  ASSERT_TRUE(TerminateThread(thread, 0xFFFFFFFF));
  // The handle is signalled at once, even though the routine is still waiting at the gate.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 0xFFFFFFFFu);
  // The thread runs on until its routine returns; its own result does not replace the code.
  SetEvent(gate.release);
  // The routine still uses the gate on this stack, so the test must see it finish before
  // returning.
  ASSERT_TRUE(gate.WaitFinished());
  Sleep(20);  // the routine's return reaches the thread object
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 0xFFFFFFFFu);
  CloseHandle(thread);
}

TEST(ThreadTest, TerminatedSuspendedThreadNeverRuns) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, CREATE_SUSPENDED, nullptr);
  // After this the resume must not start the routine, and the sleep gives a wrongly started one
  // time to set ran.
  ASSERT_TRUE(TerminateThread(thread, 3));
  ResumeThread(thread);
  Sleep(50);
  EXPECT_FALSE(gate.ran.load());
  CloseHandle(thread);
}

// Returns the error of its failed call as the exit code, which carries this thread's own last
// error to the test. A result of 100 would mean that the termination was accepted.
DWORD TerminateSelf(LPVOID parameter) {
  HANDLE self = *static_cast<HANDLE*>(parameter);
  const BOOL ok = TerminateThread(self, 1);
  return ok ? 100 : GetLastError();
}

TEST(ThreadTest, ThreadsCannotTerminateThemselvesAndLastErrorIsPerThread) {
  HANDLE handle = nullptr;
  // The thread needs its own handle: start suspended, publish it, resume.
  HANDLE thread = CreateThread(nullptr, 0, TerminateSelf, &handle, CREATE_SUSPENDED, nullptr);
  handle = thread;
  // Sets this thread's error to a value other than the one the routine will cause, so that a
  // shared error variable would be noticed.
  SetLastError(ERROR_FILE_NOT_FOUND);
  ResumeThread(thread);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));  // untouched by the other thread
  CloseHandle(thread);
}

TEST(ThreadTest, BadArgumentsFail) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD code = 0;
  // The event handle is open but is not a thread, so both thread calls must refuse it.
  EXPECT_FALSE(GetExitCodeThread(event, &code));  // not a thread
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(TerminateThread(event, 0));
  CloseHandle(event);
}

}  // namespace
