#pragma once
// CMuxStream: one stream of the engine — its description, its packet pool and the queue of
// packets waiting for the writer.
//
// Locks (the engine's order: list lock alone; stream lock → pool lock; stream lock → queue
// lock; queue lock → pool lock):
//   streamLock: serialises the producers of this stream (held for a whole PutSample or
//               PutEndOfStream, including the wait for a free packet), EndStreamFlush,
//               the preparation at StartWriting and the clean-up at StopWriting.
//   queueLock:  guards `queue`; releasing packets while it is held may take the pool lock.
// The writer thread never takes the stream lock, only the queue lock (and the pool lock
// when it releases a packet). `active` and `ended` are single bytes read across threads.
// The description is read and written only by the application thread.
#include <atomic>
#include <cstdint>
#include <deque>

#include "mux/CMuxPacket.h"
#include "mux/CMuxPktPoolRef.h"
#include "mux/MuxStreamDesc.h"
#include "platform/kernel/Sync.h"

// The time a producer passes for a sample that carries no start time: such a sample takes
// the time of the previous sample queued on its stream in this run (0 for the first).
constexpr int64_t kMuxNoTime = INT64_MIN;

class CMuxStream {
 public:
  enum class Peek { Skip, Empty, Ready };

  CMuxStream();  // inactive, not ended, bias 0, empty closed pool, empty queue
  ~CMuxStream();
  CMuxStream(const CMuxStream&) = delete;
  CMuxStream& operator=(const CMuxStream&) = delete;

  // Producer side. 0 queued, 1 refused (pool closed and empty), 2 out of memory.
  int32_t Put(const uint8_t* data, int32_t length, int64_t time, uint8_t sync, uint8_t discontinuity);
  int32_t PutEnd();
  void BeginFlush() { pool_->Close(); }
  void EndFlush();

  // StartWriting: sizes and refills the pool, reopens it, clears `ended`, sets the bias.
  // Answers false when the stream cannot be prepared (kind or memory).
  bool Prepare();
  // StopWriting: closes the pool, drops the queue and discards the pool's packets.
  void Cleanup();

  // Writer side.
  Peek PeekHead(int64_t& key);
  CMuxPacket* TakeHead();  // the caller owns the returned reference

  MuxStreamDesc desc;
  std::atomic<uint8_t> active{0};
  std::atomic<uint8_t> ended{0};

 private:
  int32_t Enqueue(CMuxPacket* packet);
  void ClearQueue();

  CMuxPktPoolRef* pool_;  // counted reference
  CRITICAL_SECTION streamLock_;
  CRITICAL_SECTION queueLock_;
  std::deque<CMuxPacket*> queue_;  // counted references
  int32_t timeBias_ = 0;
  int64_t lastQueuedTime_ = 0;  // under streamLock_
};
