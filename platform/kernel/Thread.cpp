// Threads as waitable kernel objects. See Thread.h for what TerminateThread means here.
//
// CreateThread starts a detached POSIX thread running ThreadMain, which reports its kernel
// thread id (so that CreateThread can answer it), waits while the thread is suspended,
// runs the routine and then marks the thread object ended. The thread holds its own
// reference to the object, so the handle may be closed at any time.
#include "platform/kernel/Thread.h"

#include <limits.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>

#include "platform/kernel/HandleTable.h"
#include "platform/kernel/Sync.h"

namespace {

class ThreadObject : public KernelObject {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE routine, LPVOID parameter, bool suspended)
      : routine_(routine), parameter_(parameter), suspendCount_(suspended ? 1 : 0) {}

  bool IsWaitable() const override { return true; }
  bool TryAcquire(DWORD) override { return ended_; }

  // Runs on the new thread: report the id, wait for resumption, run, end.
  void Run() {
    {
      std::unique_lock<std::mutex> lock(WaitLock());
      tid_ = GetCurrentThreadId();
      started_.notify_all();
      started_.wait(lock, [this] { return suspendCount_ == 0 || ended_; });
      if (ended_) return;  // terminated before it ever ran
    }
    const DWORD result = routine_(parameter_);
    std::lock_guard<std::mutex> guard(WaitLock());
    if (!ended_) {  // a TerminateThread before this keeps its exit code
      exitCode_ = result;
      ended_ = true;
      WakeWaiters();
    }
  }

  DWORD WaitForId() {
    std::unique_lock<std::mutex> lock(WaitLock());
    started_.wait(lock, [this] { return tid_ != 0; });
    return tid_;
  }

  DWORD Resume() {
    std::lock_guard<std::mutex> guard(WaitLock());
    const DWORD previous = suspendCount_;
    if (suspendCount_ > 0 && --suspendCount_ == 0) started_.notify_all();
    return previous;
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> guard(WaitLock());
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

  // Answers false when called by the thread itself.
  bool Terminate(DWORD exitCode) {
    std::lock_guard<std::mutex> guard(WaitLock());
    if (tid_ == GetCurrentThreadId()) return false;
    if (!ended_) {
      exitCode_ = exitCode;
      ended_ = true;
      WakeWaiters();
      started_.notify_all();  // a suspended thread never runs its routine
    }
    return true;
  }

 private:
  const LPTHREAD_START_ROUTINE routine_;
  const LPVOID parameter_;
  // Guarded by the wait lock:
  std::condition_variable started_;  // tid_ set, or resumed / terminated
  DWORD tid_ = 0;
  DWORD suspendCount_;
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

void* ThreadMain(void* argument) {
  // Takes over the reference CreateThread made for this thread.
  std::shared_ptr<ThreadObject> self(std::move(*static_cast<std::shared_ptr<ThreadObject>*>(argument)));
  delete static_cast<std::shared_ptr<ThreadObject>*>(argument);
  self->Run();
  return nullptr;
}

// Stack size: at least the requested size, rounded up to whole pages and the minimum.
size_t StackSize(SIZE_T requested) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t size = (requested + page - 1) / page * page;
  const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
  return size < minimum ? minimum : size;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>(lpStartAddress, lpParameter, (dwCreationFlags & CREATE_SUSPENDED) != 0);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) pthread_attr_setstacksize(&attributes, StackSize(dwStackSize));
  auto* reference = new std::shared_ptr<ThreadObject>(thread);
  pthread_t id;
  const int err = pthread_create(&id, &attributes, ThreadMain, reference);
  pthread_attr_destroy(&attributes);
  if (err != 0) {
    delete reference;
    SetLastError(err == EAGAIN ? static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY) : Win32ErrorFromErrno(err));
    return nullptr;
  }
  const DWORD tid = thread->WaitForId();
  if (lpThreadId) *lpThreadId = tid;
  return HandleTable::Insert(thread);
}

DWORD ResumeThread(HANDLE hThread) {
  auto thread = HandleTable::LookupAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return thread->Resume();
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = HandleTable::LookupAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode) {
  auto thread = HandleTable::LookupAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!thread->Terminate(dwExitCode)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return TRUE;
}

DWORD GetCurrentThreadId() {
  thread_local const DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
