#pragma once
// CMuxPacket: one queued sample (or end-of-stream marker) of a stream. Packets belong to
// their stream's pool: when the last reference is released the packet goes back to the
// pool's free list instead of being deleted, so steady-state muxing does not allocate.
// A packet's payload is either a copy in its own buffer (`data`) or a producer's buffer it
// holds (`held`, see MuxHeldBuffer), which goes back to the producer when the packet's last
// reference is released, before the packet returns to its pool.
#include <cstdint>
#include <memory>

#include "mux/CRefObj.h"
#include "mux/MuxHeldBuffer.h"

class CMuxPktPoolRef;

class CMuxPacket : public CRefObj {
 public:
  // Takes a reference on `pool` (may be null: the packet is then simply deleted when
  // released). Allocates `capacity` bytes; throws std::bad_alloc.
  CMuxPacket(CMuxPktPoolRef* pool, int32_t capacity);
  LONG Release() override;
  ~CMuxPacket() override;

  // Makes room for `length` bytes: a packet whose buffer is too small gets a buffer of
  // exactly that length and keeps it. Throws std::bad_alloc.
  void Reserve(int32_t length);

  std::unique_ptr<uint8_t[]> data;
  const uint8_t* payload = nullptr;  // what the writer writes: data.get() or the held bytes
  MuxHeldBuffer held;                // the producer's buffer while the packet holds one
  int32_t length = 0;
  int64_t time = 0;
  uint8_t sync = 0;
  uint8_t discontinuity = 0;
  uint8_t endMarker = 0;
  int32_t capacity = 0;

 private:
  CMuxPktPoolRef* owner;  // counted reference: the pool the packet goes back to
};
