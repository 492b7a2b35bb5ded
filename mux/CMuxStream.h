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
//
// Peek and take. The writer looks at every stream's head (PeekHead) before it takes the
// head of the one it chose (TakeHead), and a flush may empty the queue in between. Each
// clearing of the queue starts a new queue generation (under the queue lock); PeekHead hands
// out the generation it saw and TakeHead takes the head only when the generation is still
// the same. Only the writer removes heads otherwise, so the head taken is then the packet
// peeked, never a marker queued after a flush; when it changed, TakeHead answers null and
// the writer looks at the streams again.
//
// Flush. BeginFlush closes the pool (a producer waiting for a packet is refused at once);
// EndFlush drops the queued packets and markers, clears `ended` (a flush cancels an end of
// stream) and reopens the pool when the stream is prepared for a run, so that the new
// segment's packets are taken and written as before. A stream outside a run (never
// prepared, or cleaned up) keeps its pool closed.
#include <atomic>
#include <cstdint>
#include <deque>

#include "mux/CMuxPacket.h"
#include "mux/CMuxPktPoolRef.h"
#include "mux/MuxResult.h"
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

  // Producer side. Ok queued, Refused (pool closed and empty), Failed (out of memory).
  MuxResult Put(const uint8_t* data, int32_t length, int64_t time, uint8_t sync, uint8_t discontinuity);
  MuxResult PutEnd();
  void BeginFlush() { pool_->Close(); }
  void EndFlush();

  // StartWriting: sizes and refills the pool, reopens it, clears `ended`, sets the bias.
  // Answers false when the stream cannot be prepared (kind or memory).
  bool Prepare();
  // StopWriting: closes the pool, drops the queue and discards the pool's packets.
  void Cleanup();

  // Writer side. PeekHead answers the head's key and the queue generation when Ready;
  // TakeHead answers that head (the caller owns the reference), or null when a flush
  // cleared the queue since.
  Peek PeekHead(int64_t& key, uint64_t& generation);
  CMuxPacket* TakeHead(uint64_t generation);

  MuxStreamDesc desc;
  std::atomic<uint8_t> active{0};
  std::atomic<uint8_t> ended{0};

 private:
  int32_t Enqueue(CMuxPacket* packet);
  void ClearQueue();
  // Removes the end marker at the head: the stream has ended. Under queueLock_; the caller
  // releases the marker after leaving the lock.
  CMuxPacket* PopMarkerLocked();

  CMuxPktPoolRef* pool_;  // counted reference
  CRITICAL_SECTION streamLock_;
  CRITICAL_SECTION queueLock_;
  std::deque<CMuxPacket*> queue_;  // counted references
  uint64_t generation_ = 0;        // under queueLock_: how often the queue was cleared
  int32_t timeBias_ = 0;
  int64_t lastQueuedTime_ = 0;  // under streamLock_
  bool prepared_ = false;       // under streamLock_: between Prepare and Cleanup
};
