#pragma once
// CMuxPktPoolRef: the packet pool of one stream, and the back-pressure of the engine.
//
// All packet memory is allocated when writing starts (Refill) and recycled through the
// free list in FIFO order. A producer that finds the free list empty waits until a quarter
// of the pool is free again (the writer released that many) or the pool is closed (flush
// or stop), in which case it gets no packet. Waking it for every packet that comes back
// made the producer and the writer trade places once per packet when the writer waits for
// another stream: a remux spent a futex wake and two context switches per packet on it.
// Waking at a quarter only changes when the producer goes on, not what is written: the
// writer interleaves by the packets' keys, whatever order they were queued in.
// Every packet holds a reference on its pool, and the stream holds one, so a pool lives
// until its last packet is gone.
//
// Lock: `lock_` guards the free list, the closing, discard and waiter fields; producers
// wait on `returned_` under it. It is the innermost lock of the engine: nothing else is
// taken while it is held (packets that must be deleted are deleted after it is left).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "mux/CMuxPacket.h"
#include "mux/CRefObj.h"

class CMuxPktPoolRef : public CRefObj {
 public:
  CMuxPktPoolRef();  // created closed: a pool that was never filled refuses producers
  ~CMuxPktPoolRef() override;

  // Deletes the free packets and creates `count` new ones of `bufferSize` bytes; clears
  // the discard flag. Answers false when memory ran out (the pool is then empty).
  bool Refill(int32_t count, int32_t bufferSize);
  // A free packet with one reference (the caller's); when none is free, waits until a
  // quarter of the pool is free (see above). Null at once when the free list is empty and
  // the pool is closing.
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

  std::mutex lock_;
  std::condition_variable returned_;  // a waiting producer's packet may be there, or the pool closed
  std::deque<CMuxPacket*> free_;
  int32_t packetCount_ = 0;
  size_t wakeAt_ = 1;  // free packets at which a waiting producer is woken
  uint8_t closing_ = 1;
  int32_t waiters_ = 0;
  uint8_t discard_ = 0;
};
