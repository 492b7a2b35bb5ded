#pragma once
// CSysThread: a thread that runs Run() with COM initialised. By default Run calls a plain
// callback with its argument; the mux engine overrides Run with its writer loop.
//
// Close() (and the destructor) give a live thread 10 s to end, then mark it terminated and
// drop the handle. On this platform termination cannot stop a thread, so a subclass whose
// Run uses its own members must make the thread end before it is destroyed (the engine
// stops its writer first).
#include <atomic>
#include <cstdint>

#include "platform/kernel/Sync.h"
#include "platform/kernel/Thread.h"

class CSysThread {
 public:
  using Callback = void (*)(void* argument);

  explicit CSysThread(Callback callback = nullptr, void* argument = nullptr);
  virtual ~CSysThread();
  virtual void Run();

  CSysThread(const CSysThread&) = delete;
  CSysThread& operator=(const CSysThread&) = delete;

  // Starts a thread running Run(). False (with the thread's last error set) on failure.
  bool Start();
  // Waits for the thread; true when it has ended (or never started).
  bool Wait(DWORD milliseconds);
  // Sets the stop flag, waits up to 10 s, terminates a thread still running and closes
  // the handle.
  void Close();
  bool HasThread() const { return thread_ != nullptr; }

 protected:
  HANDLE thread_ = nullptr;
  void* argument_;
  Callback callback_;
  std::atomic<uint8_t> stopFlag_{0};

 private:
  static DWORD ThreadProc(LPVOID self);
};
