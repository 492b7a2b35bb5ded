#pragma once
// CRefObj: the reference-counted base of packets and packet pools. Counts change with
// interlocked operations because packets are released on both the producer and the
// writer threads. A new object has count 0; whoever creates it takes the first reference.
#include "platform/kernel/Sync.h"

class CRefObj {
 public:
  virtual LONG AddRef();
  // Deletes the object (through the virtual destructor) when the count drops to 0 or below.
  virtual LONG Release();
  virtual ~CRefObj() = default;

 protected:
  volatile LONG refCount_ = 0;
};
