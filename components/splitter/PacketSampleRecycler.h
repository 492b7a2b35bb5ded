// PacketSampleRecycler: the reading thread's stock of PacketSample objects, reused packet
// after packet.
//
// Why. A packet used to cost the reading thread four allocations (the sample, its AVPacket,
// libavformat's buffer and its reference) and whoever released the sample last four frees.
// Frees on another thread than the one that allocated go through the allocating thread's
// heap arena and its lock, against the reader's next allocations: when the mux keeps the
// samples it writes (no copy) and releases them on its writer thread, that lock cost more
// than the copy saved. So a sample whose last reference goes is not freed but pushed on a
// lock-free stack (`returned_`), from any thread; the reading thread takes the stack whole
// when its own stock is empty, frees the payloads there (on its own thread, into its own
// arena, with no lock to wait for) and reuses the sample objects and their AVPackets.
//
// Lifetime. The recycler lives until the reading thread has closed it and every sample it
// handed out has come back: `users_` counts the reading thread (until Close) and every
// sample out. Whoever brings it to zero (Close, or a sample's last Release after Close)
// deletes every stocked sample and the recycler. So a sample downstream keeps after the run
// (or after the filter is gone) is still returned safely.
//
// Threads: Take and Close on the reading thread only; Keep from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "platform/com/ComPtr.h"

struct AVPacket;
class PacketSample;

class PacketSampleRecycler {
 public:
  // Made by the reading thread at the start of a run; it holds the first use.
  static PacketSampleRecycler* Create();

  // A sample holding `packet`'s reference (`packet` is left empty); empty when out of memory.
  ComPtr<PacketSample> Take(AVPacket* packet);
  // The reading thread's last call: its use ends (see Lifetime).
  void Close();
  // A sample whose last reference went comes back here, on any thread.
  void Keep(PacketSample* sample);

 private:
  PacketSampleRecycler() = default;
  ~PacketSampleRecycler();
  // Ends one use; the last one deletes the recycler.
  void Unuse();
  // Moves the returned samples into the stock, freeing their payloads.
  void Restock();

  // Samples kept beyond this many are freed: a queue that once held many (a long
  // interleaving gap) does not pin its objects for the rest of the run.
  static constexpr size_t kMaxStock = 1024;

  std::atomic<PacketSample*> returned_{nullptr};  // linked through PacketSample::nextReturned_
  std::atomic<size_t> users_{1};
  std::vector<PacketSample*> stock_;  // the reading thread's
};
