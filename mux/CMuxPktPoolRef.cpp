#include "mux/CMuxPktPoolRef.h"

#include <algorithm>
#include <new>

namespace {
// A waiting producer is woken when this share of the pool is free again (see the header).
constexpr int32_t kWakeShare = 4;
}  // namespace

CMuxPktPoolRef::CMuxPktPoolRef() = default;

CMuxPktPoolRef::~CMuxPktPoolRef() = default;

void CMuxPktPoolRef::DeleteFreeLocked() {
  // Each free packet holds a pool reference, and so does the caller: the pool survives.
  for (CMuxPacket* p : free_) delete p;
  free_.clear();
}

bool CMuxPktPoolRef::Refill(int32_t count, int32_t bufferSize) {
  std::lock_guard<std::mutex> pool(lock_);
  DeleteFreeLocked();
  packetCount_ = count;
  wakeAt_ = size_t(std::max(1, count / kWakeShare));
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
  std::unique_lock<std::mutex> pool(lock_);
  if (free_.empty()) {
    if (closing_) return nullptr;
    ++waiters_;
    // Discard (stop) deletes the free packets and closes the pool first, so a stopped pool
    // wakes its producer by closing even when no packet comes back.
    returned_.wait(pool, [this] { return closing_ || free_.size() >= wakeAt_; });
    --waiters_;
    if (free_.empty()) return nullptr;  // closed
  }
  CMuxPacket* p = free_.front();
  free_.pop_front();
  p->AddRef();
  return p;
}

void CMuxPktPoolRef::WakeWaitersLocked() {
  if (waiters_ != 0) returned_.notify_all();
}

void CMuxPktPoolRef::Return(CMuxPacket* packet) {
  AddRef();  // deleting the packet may drop the last other reference to this pool
  CMuxPacket* doomed = nullptr;
  {
    std::lock_guard<std::mutex> pool(lock_);
    if (discard_)
      doomed = packet;
    else
      free_.push_back(packet);
    if (free_.size() >= wakeAt_) WakeWaitersLocked();
  }
  delete doomed;
  Release();
}

void CMuxPktPoolRef::Close() {
  std::lock_guard<std::mutex> pool(lock_);
  closing_ = 1;
  WakeWaitersLocked();
}

void CMuxPktPoolRef::Reopen() {
  std::lock_guard<std::mutex> pool(lock_);
  closing_ = 0;
}

void CMuxPktPoolRef::Discard() {
  std::lock_guard<std::mutex> pool(lock_);
  DeleteFreeLocked();
  discard_ = 1;
}
