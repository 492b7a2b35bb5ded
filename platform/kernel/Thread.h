// Threads with Win32 semantics over POSIX threads.
//
// CreateThread answers a waitable handle that becomes signalled when the thread's routine
// returns; GetExitCodeThread answers STILL_ACTIVE until then and the routine's result
// after. The thread is detached: its end is observed through the handle, never joined.
// Closing the handle does not affect the thread.
//
// TerminateThread: a thread cannot be killed safely on Linux (it may hold locks, the
// allocator's among them, and cancellation would unwind C++ frames at arbitrary points).
// So TerminateThread(h, code) does not stop the thread. It marks the thread object ended:
// the handle becomes signalled at once, GetExitCodeThread answers `code` from then on,
// and whatever the routine returns later is ignored. The thread itself runs on until its
// routine returns, and releases its resources then. A caller that waited for a thread
// and then "terminates" it therefore goes on exactly as on Windows, but the thread's code
// must stay loaded and its data alive until it really returns. Terminating the calling
// thread itself fails with ERROR_NOT_SUPPORTED (it would not stop).
#pragma once

#include "platform/kernel/WinTypes.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef LPTHREAD_START_ROUTINE PTHREAD_START_ROUTINE;

#define STILL_ACTIVE 259u
// The thread is created suspended: its routine starts with ResumeThread.
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

// lpThreadAttributes is ignored. dwStackSize 0 takes the default stack size; otherwise
// at least that many bytes (rounded up to the system minimum). lpThreadId may be null.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);

// Answers the previous suspend count: 1 when this call started a thread created
// suspended, 0 when it was running already; (DWORD)-1 with ERROR_INVALID_HANDLE for a
// handle that is not a thread.
DWORD ResumeThread(HANDLE hThread);

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);

// See above: marks the thread ended with dwExitCode; does not stop it.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);

// The kernel thread id of the calling thread (the value CreateThread reported for it).
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
