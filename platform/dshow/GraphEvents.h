// GraphEvents: the filter graph manager's event queue and its default handling.
//
// Filters raise events on any thread (IMediaEventSink::Notify); the application reads them
// with GetEvent, waits on the queue's handle (a manual-reset kernel event that is signalled
// exactly while the queue holds events) or receives a posted window message per event
// (SetNotifyWindow: WindowSurface::Post(message, 0, instance data)).
//
// Default handling, as the graph manager does it unless the application cancels it for a
// code (CancelDefaultHandling):
// - EC_COMPLETE: each renderer's EC_COMPLETE (parameter 2: the filter) is counted; the
//   application gets one EC_COMPLETE (S_OK, 0) when every renderer of the run has
//   completed. Cancelled, every renderer's event is passed on.
// - EC_STATE_CHANGE: not passed on; cancelled, the graph reports every completed state
//   change (parameter 1: the new FILTER_STATE).
// - EC_ERRORABORT is passed on once per run (a failing filter and the source whose delivery
//   it refused both report the same failure), and dropped while the graph is stopping
//   (streaming threads see their downstream go away then; that is not an error of the run).
//   The abort passed on is written into the diagnostics as an error naming the filter, pin
//   and call its raiser described (AbortOrigin.h); repeated ones as information, those of a
//   stop for debugging.
//
// Lock: `lock_` protects everything below it. Nothing outside the class is called under it
// except SetEvent/ResetEvent; window posts happen after unlocking.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "platform/dshow/Window.h"
#include "platform/kernel/WinTypes.h"

class GraphEvents {
 public:
  GraphEvents();
  ~GraphEvents();
  GraphEvents(const GraphEvents&) = delete;
  GraphEvents& operator=(const GraphEvents&) = delete;

  // From filters (any thread).
  void Notify(LONG code, LONG_PTR param1, LONG_PTR param2);
  // From the graph manager: a state change completed.
  void StateChanged(LONG newState);
  // A new run begins (from Stopped, or after a seek): the renderers to wait for, identified
  // by their IBaseFilter pointers.
  void BeginRun(std::set<LONG_PTR> renderers);
  void SetStopping(bool stopping);

  HANDLE Handle() const { return handle_; }
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout);
  HRESULT WaitForCompletion(LONG msTimeout, LONG* code);
  HRESULT CancelDefaultHandling(LONG code);
  HRESULT RestoreDefaultHandling(LONG code);
  HRESULT SetNotifyWindow(HWND window, LONG message, LONG_PTR instanceData);
  HRESULT SetNotifyFlags(LONG flags);
  LONG NotifyFlags();

 private:
  struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
  };
  enum class AbortFate { PassedOn, Repeated, Stopping };
  // Writes the diagnostics line of an EC_ERRORABORT with what its raiser described.
  static void ReportAbort(AbortFate fate, HRESULT hr);
  // Queues under the lock; answers whether a window message must be posted.
  bool QueueLocked(const Event& e);
  void PostNotification();

  std::mutex lock_;
  std::condition_variable completion_;
  std::deque<Event> queue_;
  HANDLE handle_;  // manual reset, signalled while queue_ is not empty
  bool completeDefault_ = true;
  bool stateChangeDefault_ = true;
  bool stopping_ = false;
  std::set<LONG_PTR> renderers_;
  std::set<LONG_PTR> completed_;
  LONG anonymousCompletions_ = 0;
  bool completeSent_ = false;
  bool abortSent_ = false;
  LONG completionCode_ = 0;  // last EC_COMPLETE/EC_ERRORABORT/EC_USERABORT passed on
  HWND window_ = nullptr;
  LONG message_ = 0;
  LONG_PTR instanceData_ = 0;
  LONG flags_ = 0;
};
