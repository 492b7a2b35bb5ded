/*
 * Moves sample objects in a circle between the reading thread and whichever thread releases them
 * last. Take pops the private stock and turns to the shared stack only when the stock is empty,
 * while Keep pushes onto that stack and then gives up the sample's use.
 */
#include "components/splitter/PacketSampleRecycler.h"

#include <new>

#include "components/splitter/PacketSample.h"

PacketSampleRecycler* PacketSampleRecycler::Create() { return new (std::nothrow) PacketSampleRecycler; }

// No use is left by now, so no other thread can still push and one Restock collects the last
// returned samples.
PacketSampleRecycler::~PacketSampleRecycler() {
  Restock();
  for (PacketSample* s : stock_) s->Destroy();
}

ComPtr<PacketSample> PacketSampleRecycler::Take(AVPacket* packet) {
  if (stock_.empty()) Restock();
  PacketSample* sample = nullptr;
  if (!stock_.empty()) {
    sample = stock_.back();
    stock_.pop_back();
  } else {
    sample = PacketSample::Create(this);
    if (!sample) return {};
  }
  users_.fetch_add(1, std::memory_order_relaxed);  // the reading thread holds a use: never from 0
  ComPtr<PacketSample> taken(sample);              // the sample's first reference
  if (!sample->Fill(packet)) return {};            // comes back through Keep
  return taken;
}

void PacketSampleRecycler::Keep(PacketSample* sample) {
  PacketSample* head = returned_.load(std::memory_order_relaxed);
  do {
    sample->nextReturned_ = head;
  } while (!returned_.compare_exchange_weak(head, sample, std::memory_order_release, std::memory_order_relaxed));
  // Comes after the push because it may delete the recycler, whose destructor must find this
  // sample on the stack.
  Unuse();
}

void PacketSampleRecycler::Close() { Unuse(); }

void PacketSampleRecycler::Unuse() {
  if (users_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void PacketSampleRecycler::Restock() {
  PacketSample* s = returned_.exchange(nullptr, std::memory_order_acquire);
  while (s) {
    PacketSample* next = s->nextReturned_;
    s->Empty();  // the payload goes back on this thread
    if (stock_.size() < kMaxStock)
      stock_.push_back(s);
    else
      s->Destroy();
    s = next;
  }
}
