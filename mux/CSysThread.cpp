/*
 * Runs a virtual Run() on its own thread between COM set-up and tear-down, and ends it with a flag
 * and a bounded wait.
 */
#include "mux/CSysThread.h"

#include "platform/com/Com.h"

namespace {
constexpr DWORD kCloseWaitMs = 10000;  // how long Close gives a thread to end
constexpr DWORD kTerminatedExitCode = 0xFFFFFFFF;
}  // namespace

CSysThread::CSysThread(Callback callback, void* argument) : argument_(argument), callback_(callback) {}

CSysThread::~CSysThread() { Close(); }

void CSysThread::Run() {
  // Tested once, so setting the flag later does not interrupt a running callback.
  if (!stopFlag_ && callback_) callback_(argument_);
}

DWORD CSysThread::ThreadProc(LPVOID self) {
  CoInitialize(nullptr);
  static_cast<CSysThread*>(self)->Run();
  CoUninitialize();
  return 0;
}

bool CSysThread::Start() {
  // Cleared before the thread exists; a flag left by an earlier Close would make Run skip the
  // callback.
  stopFlag_ = 0;
  thread_ = CreateThread(nullptr, 0, &CSysThread::ThreadProc, this, 0, nullptr);
  return thread_ != nullptr;
}

bool CSysThread::Wait(DWORD milliseconds) {
  return !thread_ || WaitForSingleObject(thread_, milliseconds) == WAIT_OBJECT_0;
}

void CSysThread::Close() {
  if (!thread_) return;
  stopFlag_ = 1;
  if (WaitForSingleObject(thread_, kCloseWaitMs) != WAIT_OBJECT_0) TerminateThread(thread_, kTerminatedExitCode);
  CloseHandle(thread_);
  thread_ = nullptr;
}
