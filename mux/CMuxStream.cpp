#include "mux/CMuxStream.h"

#include <cstring>
#include <new>

#include "mux/MuxFormat.h"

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

int32_t CMuxStream::Enqueue(CMuxPacket* packet) {
  EnterCriticalSection(&queueLock_);
  queue_.push_back(packet);  // the producer's reference becomes the queue's
  LeaveCriticalSection(&queueLock_);
  return 0;
}

MuxResult CMuxStream::Put(const uint8_t* data, int32_t length, int64_t time, uint8_t sync, uint8_t discontinuity) {
  EnterCriticalSection(&streamLock_);
  CMuxPacket* p = pool_->Take();
  if (!p) {
    LeaveCriticalSection(&streamLock_);
    return MuxResult::Refused;
  }
  try {
    p->Reserve(length);
  } catch (const std::bad_alloc&) {
    p->Release();
    LeaveCriticalSection(&streamLock_);
    return MuxResult::Failed;
  }
  if (length > 0) std::memcpy(p->data.get(), data, size_t(length));
  if (time == kMuxNoTime) time = lastQueuedTime_;
  lastQueuedTime_ = time;
  p->length = length;
  p->time = time;
  p->sync = sync;
  p->discontinuity = discontinuity;
  p->endMarker = 0;
  Enqueue(p);
  LeaveCriticalSection(&streamLock_);
  return MuxResult::Ok;
}

MuxResult CMuxStream::PutEnd() {
  EnterCriticalSection(&streamLock_);
  CMuxPacket* p = pool_->Take();
  if (!p) {
    LeaveCriticalSection(&streamLock_);
    return MuxResult::Refused;
  }
  p->endMarker = 1;
  Enqueue(p);
  LeaveCriticalSection(&streamLock_);
  return MuxResult::Ok;
}

void CMuxStream::ClearQueue() {
  EnterCriticalSection(&queueLock_);
  for (CMuxPacket* p : queue_) p->Release();  // back to the pool (takes the pool lock)
  queue_.clear();
  ++generation_;  // a head the writer peeked is gone
  LeaveCriticalSection(&queueLock_);
}

void CMuxStream::EndFlush() {
  EnterCriticalSection(&streamLock_);
  EnterCriticalSection(&queueLock_);  // the writer sees the queue and `ended` change together
  ClearQueue();
  ended = 0;
  LeaveCriticalSection(&queueLock_);
  if (prepared_) pool_->Reopen();
  LeaveCriticalSection(&streamLock_);
}

bool CMuxStream::Prepare() {
  pool_->Close();
  EnterCriticalSection(&streamLock_);
  ClearQueue();
  int64_t bufferSize = 0;
  int32_t count = 0;
  if (desc.kind == kMuxKindVideo) {
    int32_t perSecond = desc.words[kMuxVideoBitRate] / 8;
    perSecond = perSecond < kVideoBufferMin   ? kVideoBufferMin
                : perSecond > kVideoBufferMax ? kVideoBufferMax
                                              : perSecond;
    bufferSize = RoundUp8(perSecond);
    count = kVideoPackets;
  } else if (desc.kind == kMuxKindAudio) {
    // One second of 16-bit samples, computed in 64 bits so that absurd rates cannot wrap.
    const int64_t second = 2 * int64_t(desc.words[kMuxAudioChannels]) * int64_t(desc.words[kMuxAudioSamplesPerSec]);
    bufferSize = RoundUp8(second > 0 ? second : 0);
    count = kAudioPackets;
  }
  bool ok = count > 0 && bufferSize <= INT32_MAX && pool_->Refill(count, int32_t(bufferSize));
  prepared_ = ok;
  if (ok) {
    pool_->Reopen();
    ended = 0;
    timeBias_ = desc.kind == kMuxKindAudio ? kAudioTimeBias : 0;
    lastQueuedTime_ = 0;
  }
  LeaveCriticalSection(&streamLock_);
  return ok;
}

void CMuxStream::Cleanup() {
  pool_->Close();
  EnterCriticalSection(&streamLock_);
  prepared_ = false;
  ClearQueue();
  pool_->Discard();
  LeaveCriticalSection(&streamLock_);
}

CMuxPacket* CMuxStream::PopMarkerLocked() {
  CMuxPacket* marker = queue_.front();
  queue_.pop_front();
  ended = 1;
  return marker;
}

CMuxStream::Peek CMuxStream::PeekHead(int64_t& key, uint64_t& generation) {
  if (!active || ended) return Peek::Skip;
  EnterCriticalSection(&queueLock_);
  if (queue_.empty()) {
    LeaveCriticalSection(&queueLock_);
    return Peek::Empty;
  }
  CMuxPacket* head = queue_.front();
  if (head->endMarker) {
    PopMarkerLocked();
    LeaveCriticalSection(&queueLock_);
    head->Release();
    return Peek::Skip;
  }
  key = int64_t(uint64_t(head->time) - uint64_t(int64_t(timeBias_)));  // wraps, never traps
  generation = generation_;
  LeaveCriticalSection(&queueLock_);
  return Peek::Ready;
}

CMuxPacket* CMuxStream::TakeHead(uint64_t generation) {
  EnterCriticalSection(&queueLock_);
  CMuxPacket* head = nullptr;
  CMuxPacket* marker = nullptr;
  if (generation == generation_ && !queue_.empty()) {
    if (queue_.front()->endMarker) {
      marker = PopMarkerLocked();  // cannot happen with an unchanged generation; an end all the same
    } else {
      head = queue_.front();  // the queue's reference passes to the writer
      queue_.pop_front();
    }
  }
  LeaveCriticalSection(&queueLock_);
  if (marker) marker->Release();
  return head;
}
