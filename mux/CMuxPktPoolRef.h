#pragma once
// CMuxPktPoolRef: the packet pool of one stream, and the back-pressure of the engine.
//
// All packet memory is allocated when writing starts (Refill) and recycled through the
// free list in FIFO order. A producer that finds the free list empty waits on the pool
// semaphore until a packet comes back (the writer released it) or the pool is closed
// (flush or stop), in which case it gets no packet. Every packet holds a reference on its
// pool, and the stream holds one, so a pool lives until its last packet is gone.
//
// Lock: the pool lock guards the free list, the closing, discard and waiter fields. It is
// the innermost lock of the engine: nothing else is taken while it is held (packets that
// must be deleted are deleted after it is left).
#include <cstdint>
#include <deque>

#include "mux/CMuxPacket.h"
#include "mux/CRefObj.h"
#include "platform/kernel/Sync.h"

class CMuxPktPoolRef : public CRefObj {
 public:
  CMuxPktPoolRef();  // created closed: a pool that was never filled refuses producers
  ~CMuxPktPoolRef() override;

  // Deletes the free packets and creates `count` new ones of `bufferSize` bytes; clears
  // the discard flag. Answers false when memory ran out (the pool is then empty).
  bool Refill(int32_t count, int32_t bufferSize);
  // A free packet with one reference (the caller's), waiting while none is free; null
  // at once when the free list is empty and the pool is closing.
  CMuxPacket* Take();
  // Called by a packet whose count reached 0.
  void Return(CMuxPacket* packet);
  // Closes the pool and wakes every waiting producer.
  void Close();
  void Reopen();
  // Deletes the free packets; packets still in use are deleted when released.
  void Discard();

 private:
  void WakeWaitersLocked();
  void DeleteFreeLocked();

  CRITICAL_SECTION lock_;
  std::deque<CMuxPacket*> free_;
  HANDLE semaphore_;
  int32_t packetCount_ = 0;
  uint8_t closing_ = 1;
  LONG waiters_ = 0;
  uint8_t discard_ = 0;
};
