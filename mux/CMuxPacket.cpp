/*
 * Storage and reference count of one sample: the last Release returns a packet to its owning pool,
 * or deletes it when it has none.
 */
#include "mux/CMuxPacket.h"

#include "mux/CMuxPktPoolRef.h"

CMuxPacket::CMuxPacket(CMuxPktPoolRef* pool, int32_t capacity)
    : data(capacity > 0 ? new uint8_t[size_t(capacity)] : nullptr), capacity(capacity > 0 ? capacity : 0), owner(pool) {
  if (owner) owner->AddRef();
}

CMuxPacket::~CMuxPacket() {
  held.Release();
  data.reset();
  if (owner) owner->Release();
}

LONG CMuxPacket::Release() {
  const LONG count = InterlockedDecrement(&refCount_);
  if (count <= 0) {
    held.Release();  // the producer's buffer goes back first: a pooled packet waits long
    payload = nullptr;
    if (owner)
      owner->Return(this);
    else
      delete this;
  }
  return count;
}

// Old bytes are not carried over, so this must come before the sample is copied in.
void CMuxPacket::Reserve(int32_t needed) {
  if (needed <= capacity) return;
  data.reset(new uint8_t[size_t(needed)]);
  capacity = needed;
}
