// CriticalSectionGuard: holds a CRITICAL_SECTION for a scope, so that every return and
// every exception leaves it. Code that uses a bare CRITICAL_SECTION (the mux engine, which
// knows nothing of the graph runtime's CCritSec) takes it only through this guard.
#pragma once

#include "platform/kernel/Sync.h"

class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
  ~CriticalSectionGuard() { LeaveCriticalSection(section_); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CRITICAL_SECTION* section_;  // borrowed: outlives the guard
};
