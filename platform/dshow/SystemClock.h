// CSystemClock: the graph's reference clock (CLSID_SystemClock), the monotonic system time
// in 100 ns units.
//
// Advise requests are kept in a table served by one worker thread, started with the first
// request: it sleeps until the earliest due time, then sets the event of a one-shot request
// (and forgets it) or releases the semaphore of a periodic one (and moves it one period
// on). Unadvise removes a request; a request whose time has already passed is signalled at
// once.
//
// Lock: `lock_` protects the request table and `stopping_`; the worker signals events and
// semaphores with the lock held, which is safe because SetEvent/ReleaseSemaphore never call
// back.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/dshow/ComBase.h"
#include "platform/dshow/FilterInterfaces.h"

class CSystemClock final : public CUnknown, public IReferenceClock {
 public:
  explicit CSystemClock(IUnknown* outer = nullptr);
  ~CSystemClock() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // S_OK, or S_FALSE when the time has not advanced since the previous call.
  HRESULT GetTime(REFERENCE_TIME* pTime) override;
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                     DWORD_PTR* pdwAdviseCookie) override;
  HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                         DWORD_PTR* pdwAdviseCookie) override;
  HRESULT Unadvise(DWORD_PTR dwAdviseCookie) override;

  // Creation function of CLSID_SystemClock.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // The current system time in 100 ns units (what GetTime answers).
  static REFERENCE_TIME Now();

 private:
  struct Request {
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0 for a one-shot request
    HANDLE handle;          // event (one-shot) or semaphore (periodic)
  };

  HRESULT AddRequest(const Request& request, DWORD_PTR* cookie);
  void Worker();

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<DWORD_PTR, Request> requests_;
  DWORD_PTR nextCookie_ = 1;
  bool stopping_ = false;
  std::thread worker_;
  std::mutex lastLock_;
  REFERENCE_TIME last_ = 0;  // under lastLock_: the previous GetTime answer
};
