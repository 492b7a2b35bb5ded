#include "mux/CMuxPktPoolRef.h"

#include <new>

#include "platform/kernel/CriticalSectionGuard.h"

namespace {
constexpr LONG kSemaphoreMax = 0x7FFFFFFF;
}

CMuxPktPoolRef::CMuxPktPoolRef() : semaphore_(CreateSemaphoreW(nullptr, 0, kSemaphoreMax, nullptr)) {
  InitializeCriticalSection(&lock_);
  if (!semaphore_) throw std::bad_alloc();
}

CMuxPktPoolRef::~CMuxPktPoolRef() {
  DeleteCriticalSection(&lock_);
  CloseHandle(semaphore_);
}

void CMuxPktPoolRef::DeleteFreeLocked() {
  // Each free packet holds a pool reference, and so does the caller: the pool survives.
  for (CMuxPacket* p : free_) delete p;
  free_.clear();
}

bool CMuxPktPoolRef::Refill(int32_t count, int32_t bufferSize) {
  CriticalSectionGuard pool(&lock_);
  DeleteFreeLocked();
  packetCount_ = count;
  bool ok = true;
  try {
    for (int32_t i = 0; i < count; ++i) {
      auto* p = new CMuxPacket(this, bufferSize);
      free_.push_back(p);
    }
  } catch (const std::bad_alloc&) {
    DeleteFreeLocked();
    ok = false;
  }
  discard_ = 0;
  return ok;
}

CMuxPacket* CMuxPktPoolRef::Take() {
  for (;;) {
    {
      CriticalSectionGuard pool(&lock_);
      if (!free_.empty()) {
        CMuxPacket* p = free_.front();
        free_.pop_front();
        p->AddRef();
        return p;
      }
      if (closing_) return nullptr;
      ++waiters_;
    }
    WaitForSingleObject(semaphore_, INFINITE);  // outside the lock: Return and Close wake us
  }
}

void CMuxPktPoolRef::WakeWaitersLocked() {
  if (waiters_ != 0) {
    ReleaseSemaphore(semaphore_, waiters_, nullptr);
    waiters_ = 0;
  }
}

void CMuxPktPoolRef::Return(CMuxPacket* packet) {
  AddRef();  // deleting the packet may drop the last other reference to this pool
  CMuxPacket* doomed = nullptr;
  {
    CriticalSectionGuard pool(&lock_);
    if (discard_)
      doomed = packet;
    else
      free_.push_back(packet);
    WakeWaitersLocked();
  }
  delete doomed;
  Release();
}

void CMuxPktPoolRef::Close() {
  CriticalSectionGuard pool(&lock_);
  closing_ = 1;
  WakeWaitersLocked();
}

void CMuxPktPoolRef::Reopen() {
  CriticalSectionGuard pool(&lock_);
  closing_ = 0;
}

void CMuxPktPoolRef::Discard() {
  CriticalSectionGuard pool(&lock_);
  DeleteFreeLocked();
  discard_ = 1;
}
