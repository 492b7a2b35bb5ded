// CCritSec: a recursive lock over the kernel's CRITICAL_SECTION; CAutoLock holds one for a
// scope. Filters name their locks after what they protect and state the lock order where
// the locks are declared.
#pragma once

#include "platform/kernel/Sync.h"

class CCritSec {
 public:
  CCritSec() { InitializeCriticalSection(&cs_); }
  ~CCritSec() { DeleteCriticalSection(&cs_); }
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  void Lock() { EnterCriticalSection(&cs_); }
  void Unlock() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};
