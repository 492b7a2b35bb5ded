/*
 * Turns the steady clock into 100 ns reference time and serves timed wake-ups from a single
 * thread. Both advise calls check their arguments and go through AddRequest, which files the
 * request under a new cookie and wakes Worker; Worker works out its next sleep from the whole
 * table on each round. GetTime has a lock of its own, so reading the time does not wait for the
 * worker.
 */
#include "platform/dshow/SystemClock.h"

#include <chrono>
#include <new>

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Sync.h"

CSystemClock::CSystemClock(IUnknown* outer) : CUnknown(u"CSystemClock", outer) {}

CSystemClock::~CSystemClock() {
  {
    // Set under the lock so the worker cannot miss it between testing stopping_ and going to
    // sleep. The lock is dropped before the join because the worker needs it to wake.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

HRESULT CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CSystemClock::Now() {
  using namespace std::chrono;
  return duration_cast<duration<REFERENCE_TIME, std::ratio<1, 10000000>>>(steady_clock::now().time_since_epoch())
      .count();
}

HRESULT CSystemClock::GetTime(REFERENCE_TIME* pTime) {
  if (!pTime) return E_POINTER;
  REFERENCE_TIME now = Now();
  std::lock_guard<std::mutex> hold(lastLock_);
  // Now() is read before the lock, so a thread may arrive with an older time than last_; it then
  // gets last_ and S_FALSE, and answers never go back.
  bool same = now <= last_;
  if (!same) last_ = now;
  *pTime = last_;
  return same ? S_FALSE : S_OK;
}

HRESULT CSystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                 DWORD_PTR* pdwAdviseCookie) {
  if (!pdwAdviseCookie) return E_POINTER;
  *pdwAdviseCookie = 0;
  if (!hEvent) return E_INVALIDARG;
  return AddRequest(Request{baseTime + streamTime, 0, hEvent}, pdwAdviseCookie);
}

HRESULT CSystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                     DWORD_PTR* pdwAdviseCookie) {
  if (!pdwAdviseCookie) return E_POINTER;
  *pdwAdviseCookie = 0;
  if (!hSemaphore || periodTime <= 0 || startTime < 0) return E_INVALIDARG;
  return AddRequest(Request{startTime, periodTime, hSemaphore}, pdwAdviseCookie);
}

HRESULT CSystemClock::AddRequest(const Request& request, DWORD_PTR* cookie) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    *cookie = nextCookie_++;
    requests_.emplace(*cookie, request);
    // Started under the lock, so two first callers cannot both start a thread.
    if (!worker_.joinable()) worker_ = std::thread([this] { Worker(); });
  }
  changed_.notify_all();
  return S_OK;
}

HRESULT CSystemClock::Unadvise(DWORD_PTR dwAdviseCookie) {
  std::lock_guard<std::mutex> hold(lock_);
  // S_FALSE also covers a one-shot request that has already fired, since Worker erased it.
  return requests_.erase(dwAdviseCookie) ? S_OK : S_FALSE;
}

void CSystemClock::Worker() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    REFERENCE_TIME now = Now();
    REFERENCE_TIME next = INT64_MAX;
    for (auto it = requests_.begin(); it != requests_.end();) {
      Request& r = it->second;
      if (r.due <= now) {
        if (r.period == 0) {
          SetEvent(r.handle);
          it = requests_.erase(it);
          continue;
        }
        ReleaseSemaphore(r.handle, 1, nullptr);
        r.due += r.period;
        // With period 100, due 1000 and now 1250, due becomes 1100, still past, so it moves to
        // 1350: one release, not three.
        if (r.due <= now) r.due = now + r.period;  // fell behind: do not burst
      }
      if (r.due < next) next = r.due;
      ++it;
    }
    if (next == INT64_MAX) {
      changed_.wait(hold);
    } else {
      // Rounds up to whole microseconds: 25 units left give 34 / 10 = 3, where truncation would
      // wake too early.
      changed_.wait_for(hold, std::chrono::microseconds((next - now + 9) / 10));
    }
  }
}

HRESULT CSystemClock::Create(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* clock = new (std::nothrow) CSystemClock(outer);
  if (!clock) return E_OUTOFMEMORY;
  clock->NonDelegatingAddRef();
  HRESULT hr = clock->NonDelegatingQueryInterface(riid, ppv);
  clock->NonDelegatingRelease();
  return hr;
}

namespace {
const bool registered = (RegisterBuiltinClass(CLSID_SystemClock, &CSystemClock::Create), true);
}  // namespace
