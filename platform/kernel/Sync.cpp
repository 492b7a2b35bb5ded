// Events, semaphores and mutexes as kernel objects; the waits; names; critical sections;
// sleeping and tick counts. See KernelObject.h for how waits and signals meet.
#include "platform/kernel/Sync.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>

#include "platform/kernel/HandleTable.h"
#include "platform/kernel/NamedMutexLock.h"
#include "platform/kernel/Thread.h"

namespace {

class Event : public KernelObject {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  bool IsWaitable() const override { return true; }
  bool TryAcquire(DWORD) override {
    if (!signalled_) return false;
    if (!manualReset_) signalled_ = false;
    return true;
  }
  void Set() {
    std::lock_guard<std::mutex> guard(WaitLock());
    signalled_ = true;
    WakeWaiters();
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(WaitLock());
    signalled_ = false;
  }

 private:
  const bool manualReset_;
  bool signalled_;  // guarded by the wait lock
};

class Semaphore : public KernelObject {
 public:
  Semaphore(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}
  bool IsWaitable() const override { return true; }
  bool TryAcquire(DWORD) override {
    if (count_ == 0) return false;
    --count_;
    return true;
  }
  // Answers the Win32 error; the count is unchanged on failure.
  DWORD Release(LONG count, LONG* previous) {
    std::lock_guard<std::mutex> guard(WaitLock());
    if (count > maximum_ - count_) return ERROR_TOO_MANY_POSTS;
    if (previous) *previous = count_;
    count_ += count;
    WakeWaiters();
    return ERROR_SUCCESS;
  }

 private:
  LONG count_;  // guarded by the wait lock
  const LONG maximum_;
};

class Mutex : public KernelObject {
 public:
  bool IsWaitable() const override { return true; }
  bool TryAcquire(DWORD tid) override {
    if (owner_ != 0 && owner_ != tid) return false;
    owner_ = tid;
    ++recursion_;
    return true;
  }
  DWORD Release(DWORD tid) {
    std::lock_guard<std::mutex> guard(WaitLock());
    if (owner_ != tid) return ERROR_NOT_OWNER;
    if (--recursion_ == 0) {
      owner_ = 0;
      WakeWaiters();
    }
    return ERROR_SUCCESS;
  }

 private:
  DWORD owner_ = 0;      // thread id of the owner, 0 when free; guarded by the wait lock
  DWORD recursion_ = 0;  // guarded by the wait lock
};

// A named mutex: a Mutex for this process's threads plus the per-user file lock that
// tells other processes it exists.
class NamedMutex : public Mutex {
 public:
  NamedMutexLock& FileLock() { return lock_; }

 private:
  NamedMutexLock lock_;
};

// The process's named objects. Holds weak references: a name disappears with the last
// handle of its object.
class NameTable {
 public:
  // The live object of that name, or null.
  std::shared_ptr<KernelObject> Find(const std::u16string& name) {
    auto it = names_.find(name);
    if (it == names_.end()) return nullptr;
    return it->second.lock();
  }
  void Add(const std::u16string& name, const std::shared_ptr<KernelObject>& object) { names_[name] = object; }
  std::mutex& Lock() { return lock_; }

 private:
  std::mutex lock_;  // guards names_; taken before the handle table's lock, never inside the wait lock
  std::map<std::u16string, std::weak_ptr<KernelObject>> names_;
};

NameTable& Names() {
  static NameTable* table = new NameTable;  // never destroyed: handles may close during exit
  return *table;
}

// Creates an object with `make`, or with a name answers the existing object of that name
// (ERROR_ALREADY_EXISTS) when it is a T. `setUp` runs on a newly made named object before
// it becomes visible and answers a Win32 error (ERROR_ALREADY_EXISTS is kept as the last
// error of a successful create; any other error fails it).
template <class T, class Make, class SetUp>
HANDLE CreateNamed(LPCWSTR name, Make make, SetUp setUp) {
  if (!name || !name[0]) {
    SetLastError(ERROR_SUCCESS);
    return HandleTable::Insert(make());
  }
  std::u16string key(name);
  std::lock_guard<std::mutex> guard(Names().Lock());
  if (auto existing = Names().Find(key)) {
    if (!std::dynamic_pointer_cast<T>(existing)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return HandleTable::Insert(existing);
  }
  std::shared_ptr<T> object = make();
  const DWORD error = setUp(*object, key);
  if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS) {
    SetLastError(error);
    return nullptr;
  }
  Names().Add(key, object);
  HANDLE handle = HandleTable::Insert(object);
  SetLastError(error);
  return handle;
}

template <class T>
DWORD NoSetUp(T&, const std::u16string&) {
  return ERROR_SUCCESS;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return CreateNamed<Event>(
      lpName, [&] { return std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE); }, NoSetUp<Event>);
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = HandleTable::LookupAs<Event>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = HandleTable::LookupAs<Event>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  event->Reset();
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateNamed<Semaphore>(
      lpName, [&] { return std::make_shared<Semaphore>(lInitialCount, lMaximumCount); }, NoSetUp<Semaphore>);
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto semaphore = HandleTable::LookupAs<Semaphore>(hSemaphore);
  if (!semaphore) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD error = semaphore->Release(lReleaseCount, lpPreviousCount);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  const DWORD tid = GetCurrentThreadId();
  auto acquireIfAsked = [&](Mutex& mutex) {
    if (bInitialOwner) {
      std::lock_guard<std::mutex> guard(KernelObject::WaitLock());
      mutex.TryAcquire(tid);
    }
  };
  if (!lpName || !lpName[0]) {
    auto mutex = std::make_shared<Mutex>();
    acquireIfAsked(*mutex);
    SetLastError(ERROR_SUCCESS);
    return HandleTable::Insert(mutex);
  }
  // An existing mutex of this process is opened, not acquired (as on Windows).
  return CreateNamed<NamedMutex>(
      lpName, [] { return std::make_shared<NamedMutex>(); },
      [&](NamedMutex& mutex, const std::u16string& name) {
        const DWORD error = mutex.FileLock().TryLock(name);
        if (error == ERROR_SUCCESS) acquireIfAsked(mutex);
        return error;
      });
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto mutex = HandleTable::LookupAs<Mutex>(hMutex);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DWORD error = mutex->Release(GetCurrentThreadId());
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (bWaitAll) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(nCount);
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = HandleTable::Lookup(lpHandles[i]);
    if (!object || !object->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  return KernelObject::WaitForAny(objects, dwMilliseconds);
}

BOOL CloseHandle(HANDLE hObject) {
  if (!HandleTable::Remove(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&lpCriticalSection->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD) {
  InitializeCriticalSection(lpCriticalSection);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { pthread_mutex_lock(&lpCriticalSection->mutex); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return pthread_mutex_trylock(&lpCriticalSection->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { pthread_mutex_unlock(&lpCriticalSection->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { pthread_mutex_destroy(&lpCriticalSection->mutex); }

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

ULONGLONG GetTickCount64() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
