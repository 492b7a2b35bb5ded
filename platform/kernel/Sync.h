// Synchronisation: events, semaphores, mutexes, waits, critical sections, interlocked
// operations, sleeping and tick counts, with Win32 semantics.
//
// Events, semaphores, mutexes and threads are kernel objects behind a HANDLE (see
// HandleTable.h for how handles are checked and kept alive). CloseHandle drops one
// reference: a thread blocked in a wait keeps the object alive until the wait ends.
//
// Names: an event, semaphore or mutex created with a name is shared by name inside the
// process (a second create answers the existing object and sets ERROR_ALREADY_EXISTS; a
// name already used by another kind of object fails with ERROR_INVALID_HANDLE). Only
// mutexes are also visible to other processes: a named mutex is the per-user
// single-instance lock. Its creator takes an exclusive lock on the file
// "<runtime dir>/orx-mutex-<name>.lock" ($XDG_RUNTIME_DIR, else /tmp/orx-<uid>, a private
// folder), held until the process's last handle to it closes or the process dies. When
// another process holds that lock, CreateMutexW still answers a handle and sets
// ERROR_ALREADY_EXISTS. Waiting on and releasing a named mutex work between the threads
// of one process only.
//
// Not supported: wait-all (bWaitAll TRUE fails with ERROR_NOT_SUPPORTED); abandoned
// mutexes (a mutex whose owner thread ended stays owned).
#pragma once

#include <pthread.h>

#include "platform/kernel/WinTypes.h"

// Wait results.
#define WAIT_OBJECT_0 0u
#define WAIT_ABANDONED 0x80u
#define WAIT_ABANDONED_0 0x80u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

// Events. lpEventAttributes is ignored.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Semaphores: 0 <= lInitialCount <= lMaximumCount, lMaximumCount > 0, else
// ERROR_INVALID_PARAMETER. ReleaseSemaphore past the maximum fails with
// ERROR_TOO_MANY_POSTS and leaves the count unchanged; lpPreviousCount may be null.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                        LPCWSTR lpName);
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// Mutexes: owned by a thread, recursive. ReleaseMutex by a thread that does not own it
// fails with ERROR_NOT_OWNER. See above for named mutexes.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
BOOL ReleaseMutex(HANDLE hMutex);

// Waits on events, semaphores, mutexes and threads. A satisfied wait consumes what it
// got: an auto-reset event is reset, a semaphore count taken, a mutex acquired.
// WaitForMultipleObjects waits for any one (bWaitAll must be FALSE) of 1..64 handles and
// answers WAIT_OBJECT_0 + i for the lowest signalled index i, consuming only that object.
// dwMilliseconds 0 polls, INFINITE waits without limit. A bad handle or count answers
// WAIT_FAILED with ERROR_INVALID_HANDLE / ERROR_INVALID_PARAMETER.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Closes any kernel object handle (sync object, thread, file). A handle that is not open
// fails with ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE hObject);

// A recursive lock owned by a thread. Initialise before use, delete after the last use.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
typedef CRITICAL_SECTION* PCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Interlocked operations: sequentially consistent, answer the new value (Increment,
// Decrement) or the previous value (Exchange, CompareExchange, ExchangeAdd).
inline LONG InterlockedIncrement(volatile LONG* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(volatile LONG* destination, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // the previous value, whether or not the exchange happened
}
inline LONG InterlockedExchangeAdd(volatile LONG* addend, LONG value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedIncrement64(volatile LONGLONG* addend) {
  return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedDecrement64(volatile LONGLONG* addend) {
  return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

// Sleep(0) yields; Sleep(INFINITE) never returns.
void Sleep(DWORD dwMilliseconds);

// Milliseconds of a monotonic clock (since boot); the 32-bit count wraps after 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
