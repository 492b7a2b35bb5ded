#pragma once
// MuxHeldBuffer: a producer's buffer that the engine queues and writes from in place
// instead of copying it into a packet of its pool.
//
// Ownership: the producer hands the engine one reference (`owner`, an opaque object of its
// own); the engine gives it back exactly once by calling `release(owner)` when it no longer
// reads the bytes: after the packet is written, when a flush or a stop drops it, or at once
// when the sample is not queued at all. The call comes on whichever thread lets go of the
// packet (the writer thread, mostly), never under the engine's queue or pool locks (a flush
// or a stop holds the stream's producer lock), so `release` must be safe on any thread and
// must not call back into the engine.
#include <utility>

struct MuxHeldBuffer {
  void* owner = nullptr;
  void (*release)(void* owner) = nullptr;

  // Gives the reference back (once; a second call does nothing).
  void Release() {
    if (release) std::exchange(release, nullptr)(std::exchange(owner, nullptr));
  }
};
