#pragma once
// CMuxImpl: the mux engine — streams with packet pools and queues, and a writer thread
// that interleaves the queued packets into one ORX file.
//
// How it works. Producers copy each sample into a free packet of their stream's pool, or
// hand over a reference to a buffer the packet then holds (PutHeldSample: a remux's
// demuxed packets cross the engine with one copy, into the output, instead of two), waiting
// when the pool is exhausted: that is the back-pressure. The packet is appended to the
// stream's queue, then the writer is signalled. The writer thread (Run) writes the file head,
// then loops: it waits for a signal unless the previous round wrote a packet, and peeks
// every stream in index order. A packet is written only when every active stream that has
// not ended has something queued; then the head packet with the smallest key (time − bias,
// audio biased by 100 ms; lower index on equal keys) is written and returned to its pool
// (peek and take are checked against the queue's generation, so a flush in between makes
// the writer look again; see CMuxStream). An end-of-stream marker at a queue's head ends
// its stream.
// When every stream is inactive or ended, or the stop flag is seen (queued packets are
// then dropped), the writer finishes the file and calls OnMuxEnd.
//
// Waking the writer. A round that writes nothing stopped at the first stream with an empty
// queue, and nothing can be written until that stream gets a packet or its end: the writer
// sleeps for that stream only (`waitingFor_`), and producers of the other streams do not
// wake it. A remux used to wake the writer for every packet of the stream it was not
// waiting for, only for it to find the same stream empty again; that, and a semaphore whose
// every signal went through the process-wide lock of the platform's kernel objects, cost
// it more than writing the packets. A signal that comes while the writer is awake is kept
// (`signalled_`), so one that races with its last look is never lost.
//
// Locks and their order:
//   listLock_ (engine): guards streams_. Held shared only to read the count or look a
//                       stream up (every packet of every producer and every round of the
//                       writer: a plain mutex there made them queue for each other), and
//                       exclusive to add or remove a stream; nothing else is taken inside it.
//   wakeLock_ (engine): guards signalled_ and waitingFor_. Taken alone, by a producer after
//                       its packet is queued and by the writer to sleep.
//   per stream: stream lock → pool lock, stream lock → queue lock, queue lock → pool lock
//               (see CMuxStream and CMuxPktPoolRef). The writer thread never takes a
//               stream lock.
// The writer state (writer_) is touched by the writer thread while a run is in progress
// and by the application thread only before it starts and after it ended.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "mux/CMux.h"
#include "mux/CMuxStream.h"
#include "mux/CMuxWriter.h"
#include "mux/CORXByteStream.h"
#include "mux/CSysThread.h"

class CMuxImpl : public CMux, public CSysThread, public CORXByteStream {
 public:
  CMuxImpl();
  ~CMuxImpl() override;

  int32_t GetStreamCount() override;
  int32_t AddStream(const MuxStreamDesc* desc, const int32_t* userWords) override;
  MuxResult RemoveStream(int32_t index) override;
  MuxResult GetStreamUserData(int32_t index, int32_t* userWords) override;
  MuxResult GetStreamDesc(int32_t index, MuxStreamDesc* desc) override;
  MuxResult SetStreamDesc(int32_t index, const MuxStreamDesc* desc) override;
  MuxResult PutSample(int32_t index, const uint8_t* data, int32_t length, int64_t time, uint8_t syncPoint,
                      uint8_t discontinuity) override;
  MuxResult PutHeldSample(int32_t index, const uint8_t* data, int32_t length, int64_t time, uint8_t syncPoint,
                          uint8_t discontinuity, MuxHeldBuffer hold) override;
  MuxResult PutEndOfStream(int32_t index) override;
  MuxResult BeginStreamFlush(int32_t index) override;
  MuxResult EndStreamFlush(int32_t index) override;
  MuxResult EnableStream(int32_t index, uint8_t flag) override;
  MuxResult StartWriting() override;
  MuxResult StopWriting() override;
  MuxResult SetNotify(CMuxNotify* notify) override;
  MuxResult SetHeaderFlags(int32_t value) override;

  // The writer loop.
  void Run() override;

  int64_t Reserved0() override { return 0; }
  int32_t Reserved1(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int32_t WriteAt(uint64_t offset, int32_t length, const uint8_t* data) override;

 private:
  // Changed: the chosen head was flushed away between the peek and the take.
  enum class Round { Wrote, Changed, Idle, Finished };

  // The stream at `index` (null for a bad one), borrowed from streams_: it stays valid until
  // RemoveStream takes it out or the engine goes, which its user does only while no run and
  // no producer is inside the engine.
  CMuxStream* StreamAt(int32_t index);
  // On Idle, `needed` is the stream whose empty queue stopped the round.
  Round WriteNextPacket(int32_t& needed);
  // Tells the writer that stream `index` has a new packet or its end (kAnyStream: the stop
  // flag or anything else it must look at).
  void Signal(int32_t index);
  // Sleeps until a signal for `needed` (or for any stream) came since the writer last slept.
  void WaitForSignal(int32_t needed);
  void WaitForWriter();  // stop flag, wake, wait without limit
  void CleanupActiveStreams();
  // Both PutSample forms; `hold` null copies the bytes.
  MuxResult Put(int32_t index, const uint8_t* data, int32_t length, int64_t time, uint8_t syncPoint,
                uint8_t discontinuity, MuxHeldBuffer* hold);
  // Writes why StartWriting could not prepare this stream into the diagnostics.
  static void ReportUnprepared(int32_t index, const CMuxStream& stream);

  std::shared_mutex listLock_;
  std::vector<std::unique_ptr<CMuxStream>> streams_;  // guarded by listLock_; owned
  static constexpr int32_t kAnyStream = -1;
  static constexpr int32_t kAwake = -2;
  std::mutex wakeLock_;
  std::condition_variable wake_;  // the writer sleeps on it
  bool signalled_ = false;        // guarded by wakeLock_: a signal the writer has not seen
  int32_t waitingFor_ = kAwake;   // guarded by wakeLock_: what the sleeping writer needs
  std::atomic<uint8_t> stop_{0};
  std::atomic<CMuxNotify*> notify_{nullptr};
  std::unique_ptr<CMuxWriter> writer_;
  int32_t headerFlags_ = 0;
  int32_t failedWrites_ = 0;  // writes the sink failed in this run; like writer_, the writer thread's during a run
};
