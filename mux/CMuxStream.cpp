#include "mux/CMuxStream.h"

#include <cstring>
#include <new>
#include <utility>

#include "mux/MuxFormat.h"
#include "platform/kernel/CriticalSectionGuard.h"

namespace {

// Back-pressure sizes: 20 video packets and 200 audio packets per stream.
constexpr int32_t kVideoPackets = 20;
constexpr int32_t kAudioPackets = 200;
// A video packet holds one second at the declared bit rate, within 128 KiB .. 2 MiB.
constexpr int32_t kVideoBufferMin = 131072;
constexpr int32_t kVideoBufferMax = 2097152;
// Audio packets compete for the write order as if 100 ms earlier than stamped.
constexpr int32_t kAudioTimeBias = 1000000;

int64_t RoundUp8(int64_t n) { return (n + 7) & ~int64_t(7); }

}  // namespace

CMuxStream::CMuxStream() : pool_(new CMuxPktPoolRef) {
  pool_->AddRef();
  InitializeCriticalSection(&streamLock_);
  InitializeCriticalSection(&queueLock_);
}

CMuxStream::~CMuxStream() {
  pool_->Close();
  ClearQueue();
  pool_->Discard();
  pool_->Release();
  DeleteCriticalSection(&queueLock_);
  DeleteCriticalSection(&streamLock_);
}

void CMuxStream::Enqueue(CMuxPacket* packet) {
  CriticalSectionGuard queue(&queueLock_);
  queue_.push_back(packet);  // the producer's reference becomes the queue's
}

MuxResult CMuxStream::Put(const uint8_t* data, int32_t length, int64_t time, uint8_t sync, uint8_t discontinuity,
                          MuxHeldBuffer* hold) {
  CriticalSectionGuard producer(&streamLock_);
  CMuxPacket* p = pool_->Take();
  if (!p) {
    if (hold) hold->Release();
    return MuxResult::Refused;
  }
  if (hold) {
    p->held = std::exchange(*hold, MuxHeldBuffer{});
    p->payload = data;
  } else {
    try {
      p->Reserve(length);
    } catch (const std::bad_alloc&) {
      p->Release();
      return MuxResult::Failed;
    }
    if (length > 0) std::memcpy(p->data.get(), data, size_t(length));
    p->payload = p->data.get();
  }
  if (time == kMuxNoTime) time = lastQueuedTime_;
  lastQueuedTime_ = time;
  p->length = length;
  p->time = time;
  p->sync = sync;
  p->discontinuity = discontinuity;
  p->endMarker = 0;
  Enqueue(p);
  return MuxResult::Ok;
}

MuxResult CMuxStream::PutEnd() {
  CriticalSectionGuard producer(&streamLock_);
  CMuxPacket* p = pool_->Take();
  if (!p) return MuxResult::Refused;
  p->endMarker = 1;
  Enqueue(p);
  return MuxResult::Ok;
}

std::deque<CMuxPacket*> CMuxStream::TakeQueueLocked() {
  ++generation_;  // a head the writer peeked is gone
  return std::exchange(queue_, {});
}

void CMuxStream::ReleaseAll(std::deque<CMuxPacket*>& packets) {
  for (CMuxPacket* p : packets) p->Release();  // back to the pool (takes the pool lock)
  packets.clear();
}

void CMuxStream::ClearQueue() {
  std::deque<CMuxPacket*> dropped;
  {
    CriticalSectionGuard queue(&queueLock_);
    dropped = TakeQueueLocked();
  }
  ReleaseAll(dropped);
}

void CMuxStream::EndFlush() {
  CriticalSectionGuard producer(&streamLock_);
  std::deque<CMuxPacket*> dropped;
  {
    CriticalSectionGuard queue(&queueLock_);  // the writer sees the queue and `ended_` change together
    dropped = TakeQueueLocked();
    ended_ = 0;
  }
  ReleaseAll(dropped);
  if (prepared_) pool_->Reopen();
}

bool CMuxStream::Prepare() {
  pool_->Close();
  CriticalSectionGuard producer(&streamLock_);
  ClearQueue();
  int64_t bufferSize = 0;
  int32_t count = 0;
  if (desc_.kind == kMuxKindVideo) {
    int32_t perSecond = desc_.words[kMuxVideoBitRate] / 8;
    perSecond = perSecond < kVideoBufferMin   ? kVideoBufferMin
                : perSecond > kVideoBufferMax ? kVideoBufferMax
                                              : perSecond;
    bufferSize = RoundUp8(perSecond);
    count = kVideoPackets;
  } else if (desc_.kind == kMuxKindAudio) {
    // One second of 16-bit samples, computed in 64 bits so that absurd rates cannot wrap.
    const int64_t second = 2 * int64_t(desc_.words[kMuxAudioChannels]) * int64_t(desc_.words[kMuxAudioSamplesPerSec]);
    bufferSize = RoundUp8(second > 0 ? second : 0);
    count = kAudioPackets;
  }
  bool ok = count > 0 && bufferSize <= INT32_MAX && pool_->Refill(count, int32_t(bufferSize));
  prepared_ = ok;
  if (ok) {
    pool_->Reopen();
    ended_ = 0;
    timeBias_ = desc_.kind == kMuxKindAudio ? kAudioTimeBias : 0;
    lastQueuedTime_ = 0;
  }
  return ok;
}

void CMuxStream::Cleanup() {
  pool_->Close();
  CriticalSectionGuard producer(&streamLock_);
  prepared_ = false;
  ClearQueue();
  pool_->Discard();
}

CMuxPacket* CMuxStream::PopMarkerLocked() {
  CMuxPacket* marker = queue_.front();
  queue_.pop_front();
  ended_ = 1;
  return marker;
}

CMuxStream::Peek CMuxStream::PeekHead(int64_t& key, uint64_t& generation) {
  if (!active_ || ended_) return Peek::Skip;
  CMuxPacket* marker = nullptr;
  {
    CriticalSectionGuard queue(&queueLock_);
    if (queue_.empty()) return Peek::Empty;
    CMuxPacket* head = queue_.front();
    if (!head->endMarker) {
      key = int64_t(uint64_t(head->time) - uint64_t(int64_t(timeBias_)));  // wraps, never traps
      generation = generation_;
      return Peek::Ready;
    }
    marker = PopMarkerLocked();
  }
  marker->Release();  // outside the queue lock: it takes the pool lock
  return Peek::Skip;
}

CMuxPacket* CMuxStream::TakeHead(uint64_t generation) {
  CMuxPacket* head = nullptr;
  CMuxPacket* marker = nullptr;
  {
    CriticalSectionGuard queue(&queueLock_);
    if (generation == generation_ && !queue_.empty()) {
      if (queue_.front()->endMarker) {
        marker = PopMarkerLocked();  // cannot happen with an unchanged generation; an end all the same
      } else {
        head = queue_.front();  // the queue's reference passes to the writer
        queue_.pop_front();
      }
    }
  }
  if (marker) marker->Release();
  return head;
}
