#pragma once
// CMuxStream: one stream of the engine — its description, its packet pool and the queue of
// packets waiting for the writer.
//
// Locks (the engine's order: list lock alone; stream lock → pool lock; stream lock → queue
// lock):
//   streamLock_: serialises the producers of this stream (held for a whole PutSample or
//                PutEndOfStream, including the wait for a free packet), EndStreamFlush,
//                the preparation at StartWriting and the clean-up at StopWriting.
//   queueLock_:  guards the queue. Packets are released outside it: releasing one may give a
//                producer's buffer back (MuxHeldBuffer), which runs the producer's code.
// Both are taken only through CriticalSectionGuard. The writer thread never takes the stream
// lock, only the queue lock (and the pool lock when it releases a packet). Each field below
// says what guards it.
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
// EndFlush drops the queued packets and markers, clears `ended_` (a flush cancels an end of
// stream) and reopens the pool when the stream is prepared for a run, so that the new
// segment's packets are taken and written as before. A stream outside a run (never
// prepared, or cleaned up) keeps its pool closed.
#include <atomic>
#include <cstdint>
#include <deque>

#include "mux/CMuxPacket.h"
#include "mux/CMuxPktPoolRef.h"
#include "mux/MuxHeldBuffer.h"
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
  // With `hold` null the bytes are copied into the packet; otherwise the packet takes over
  // the producer's reference and writes from `data` in place (see MuxHeldBuffer): it is
  // given back when the packet is released, or before Put returns when nothing was queued.
  MuxResult Put(const uint8_t* data, int32_t length, int64_t time, uint8_t sync, uint8_t discontinuity,
                MuxHeldBuffer* hold);
  MuxResult PutEnd();
  void BeginFlush() { pool_->Close(); }
  void EndFlush();

  // The description: read and written by the application thread only (AddStream,
  // Get/SetStreamDesc, StartWriting), never during a run's writing.
  MuxStreamDesc& Desc() { return desc_; }
  const MuxStreamDesc& Desc() const { return desc_; }
  // EnableStream's flag; the writer reads it to skip streams that take no part.
  void SetActive(uint8_t flag) { active_ = flag; }
  bool IsActive() const { return active_ != 0; }

  // StartWriting: sizes and refills the pool, reopens it, clears `ended_`, sets the bias.
  // Answers false when the stream cannot be prepared (kind or memory).
  bool Prepare();
  // StopWriting: closes the pool, drops the queue and discards the pool's packets.
  void Cleanup();

  // Writer side. PeekHead answers the head's key and the queue generation when Ready;
  // TakeHead answers that head (the caller owns the reference), or null when a flush
  // cleared the queue since.
  Peek PeekHead(int64_t& key, uint64_t& generation);
  CMuxPacket* TakeHead(uint64_t generation);

 private:
  // Appends a producer's packet under the queue lock; its reference becomes the queue's.
  void Enqueue(CMuxPacket* packet);
  void ClearQueue();
  // Empties the queue under queueLock_; the caller releases the packets after leaving it.
  std::deque<CMuxPacket*> TakeQueueLocked();
  static void ReleaseAll(std::deque<CMuxPacket*>& packets);
  // Removes the end marker at the head: the stream has ended. Under queueLock_; the caller
  // releases the marker after leaving the lock.
  CMuxPacket* PopMarkerLocked();

  MuxStreamDesc desc_;              // application thread only (see Desc)
  std::atomic<uint8_t> active_{0};  // atomic: set by the application, read by the writer
  std::atomic<uint8_t> ended_{0};   // atomic: set by the writer (marker), cleared under streamLock_
  CMuxPktPoolRef* pool_;            // counted reference, for the stream's life; the pool locks itself
  CRITICAL_SECTION streamLock_;     // see above
  CRITICAL_SECTION queueLock_;      // see above
  std::deque<CMuxPacket*> queue_;   // guarded by queueLock_; counted references
  uint64_t generation_ = 0;         // guarded by queueLock_: how often the queue was cleared
  int32_t timeBias_ = 0;            // written by Prepare (streamLock_) before the writer starts; read by it
  int64_t lastQueuedTime_ = 0;      // guarded by streamLock_
  bool prepared_ = false;           // guarded by streamLock_: between Prepare and Cleanup
};
