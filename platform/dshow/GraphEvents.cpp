/*
 * Filters events raised on any thread and hands those that pass to the application. Notify decides
 * under lock_ whether an event is counted, dropped or queued; QueueLocked then signals the handle
 * and wakes completion waiters, and a window message follows once the lock is released. GetEvent
 * drains the queue, while WaitForCompletion looks only at completionCode_, so neither takes
 * anything from the other. BeginRun has to precede each run, because it clears the completion and
 * abort state the previous run left behind.
 */
#include "platform/dshow/GraphEvents.h"

#include <chrono>

#include "platform/com/HResult.h"
#include "platform/dshow/AbortOrigin.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/EventCodes.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Sync.h"

GraphEvents::GraphEvents() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

GraphEvents::~GraphEvents() {
  if (handle_) CloseHandle(handle_);
}

// The caller holds lock_, so the handle is signalled in step with the queue and GetEvent's reset
// cannot cross it.
bool GraphEvents::QueueLocked(const Event& e) {
  queue_.push_back(e);
  SetEvent(handle_);
  if (e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT) {
    completionCode_ = e.code;
    completion_.notify_all();
  }
  return window_ && !(flags_ & AM_MEDIAEVENT_NONOTIFY);
}

// Copies the target under the lock and posts without it. The window is tested again because it may
// have been cleared since QueueLocked answered true.
void GraphEvents::PostNotification() {
  HWND window;
  LONG message;
  LONG_PTR data;
  {
    std::lock_guard<std::mutex> hold(lock_);
    window = window_;
    message = message_;
    data = instanceData_;
  }
  if (window) PostMessageW(window, UINT(message), 0, data);
}

void GraphEvents::ReportAbort(AbortFate fate, HRESULT hr) {
  const DiagSeverity severity = fate == AbortFate::PassedOn   ? DiagSeverity::Error
                                : fate == AbortFate::Repeated ? DiagSeverity::Info
                                                              : DiagSeverity::Debug;
  if (!DiagEnabled(severity)) return;
  const std::string* origin = AbortOrigin::Current();
  const std::string what = origin ? *origin : "a filter that did not say which call failed: " + HResultText(hr);
  switch (fate) {
    case AbortFate::PassedOn:
      Diag(severity, "graph: EC_ERRORABORT: %s; the run ends", what.c_str());
      break;
    case AbortFate::Repeated:
      Diag(severity, "graph: after the run's EC_ERRORABORT also %s", what.c_str());
      break;
    case AbortFate::Stopping:
      Diag(severity, "graph: while stopping, %s (not an error of the run)", what.c_str());
      break;
  }
}

void GraphEvents::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  bool post = false;
  if (code == EC_ERRORABORT) {
    AbortFate fate;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Stopping is tested first, so an abort during a stop does not use up the run's single
      // abort. Deciding and setting abortSent_ under one lock lets only one of two threads failing
      // together get PassedOn.
      fate = stopping_ ? AbortFate::Stopping : abortSent_ ? AbortFate::Repeated : AbortFate::PassedOn;
      if (fate == AbortFate::PassedOn) abortSent_ = true;
    }
    // Written before the event is queued, so that the reason is in the log before the
    // application can react to the abort.
    ReportAbort(fate, HRESULT(param1));
    if (fate != AbortFate::PassedOn) return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (code == EC_COMPLETE && completeDefault_) {
      if (completeSent_) return;
      if (param2)
        completed_.insert(param2);
      else
        ++anonymousCompletions_;
      // Only completions of this run's renderers count, and a repeat from the same one adds
      // nothing; those without a filter pointer are simply added. With three renderers, two named
      // completions and one anonymous give 2 + 1 >= 3.
      size_t done = 0;
      for (LONG_PTR r : renderers_) done += completed_.count(r);
      bool all = done + size_t(anonymousCompletions_) >= renderers_.size();
      if (!all) return;
      completeSent_ = true;
      post = QueueLocked(Event{EC_COMPLETE, S_OK, 0});
    } else if (code == EC_STATE_CHANGE && stateChangeDefault_) {
      return;
    } else {
      post = QueueLocked(Event{code, param1, param2});
    }
  }
  if (post) PostNotification();
}

void GraphEvents::StateChanged(LONG newState) { Notify(EC_STATE_CHANGE, newState, 0); }

// Events still queued from an earlier run stay readable. Zeroing completionCode_ makes
// WaitForCompletion block again.
void GraphEvents::BeginRun(std::set<LONG_PTR> renderers) {
  std::lock_guard<std::mutex> hold(lock_);
  renderers_ = std::move(renderers);
  completed_.clear();
  anonymousCompletions_ = 0;
  completeSent_ = false;
  abortSent_ = false;
  completionCode_ = 0;
}

void GraphEvents::SetStopping(bool stopping) {
  std::lock_guard<std::mutex> hold(lock_);
  stopping_ = stopping;
}

HRESULT GraphEvents::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
  if (!code || !param1 || !param2) return E_POINTER;
  *code = 0;
  *param1 = *param2 = 0;
  using Clock = std::chrono::steady_clock;
  // Fixed once, so wakeups where another reader took the event do not lengthen the wait. A timeout
  // of 0 checks the queue once; a negative one waits without limit.
  auto deadline = Clock::now() + std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!queue_.empty()) {
        Event e = queue_.front();
        queue_.pop_front();
        if (queue_.empty()) ResetEvent(handle_);
        *code = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return S_OK;
      }
    }
    DWORD wait = INFINITE;
    if (msTimeout >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return E_ABORT;
      wait = DWORD(left);
    }
    if (WaitForSingleObject(handle_, wait) == WAIT_TIMEOUT && msTimeout >= 0) {
      std::lock_guard<std::mutex> hold(lock_);
      // An event may arrive just as the wait times out; the loop then goes round and picks it up.
      if (queue_.empty()) return E_ABORT;
    }
  }
}

// The predicate is checked before sleeping, so a run that has already ended returns at once, and
// repeated calls give the same code.
HRESULT GraphEvents::WaitForCompletion(LONG msTimeout, LONG* code) {
  if (!code) return E_POINTER;
  std::unique_lock<std::mutex> hold(lock_);
  auto done = [this] { return completionCode_ != 0; };
  if (msTimeout < 0)
    completion_.wait(hold, done);
  else if (!completion_.wait_for(hold, std::chrono::milliseconds(msTimeout), done))
    return E_ABORT;
  *code = completionCode_;
  return S_OK;
}

HRESULT GraphEvents::CancelDefaultHandling(LONG code) {
  std::lock_guard<std::mutex> hold(lock_);
  if (code == EC_COMPLETE)
    completeDefault_ = false;
  else if (code == EC_STATE_CHANGE)
    stateChangeDefault_ = false;
  else
    return S_FALSE;
  return S_OK;
}

HRESULT GraphEvents::RestoreDefaultHandling(LONG code) {
  std::lock_guard<std::mutex> hold(lock_);
  if (code == EC_COMPLETE)
    completeDefault_ = true;
  else if (code == EC_STATE_CHANGE)
    stateChangeDefault_ = true;
  else
    return S_FALSE;
  return S_OK;
}

HRESULT GraphEvents::SetNotifyWindow(HWND window, LONG message, LONG_PTR instanceData) {
  std::lock_guard<std::mutex> hold(lock_);
  window_ = window;
  message_ = message;
  instanceData_ = instanceData;
  return S_OK;
}

// AM_MEDIAEVENT_NONOTIFY suppresses only window messages; events are still queued and signalled.
HRESULT GraphEvents::SetNotifyFlags(LONG flags) {
  if (flags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(lock_);
  flags_ = flags;
  return S_OK;
}

LONG GraphEvents::NotifyFlags() {
  std::lock_guard<std::mutex> hold(lock_);
  return flags_;
}
