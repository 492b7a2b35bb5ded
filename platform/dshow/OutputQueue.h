// COutputQueue: a delivery thread for one output pin, with a queue bounded by media time.
//
// A source that feeds several output pins from one thread (a splitter) gives each pin a
// queue: Receive stores the sample (with a reference) and returns, and the queue's own
// thread delivers it downstream. So a branch that stops taking samples for a while (a mux
// waiting for an encoder's delayed output on the other branch) does not stop the others:
// the producer only blocks on a queue that already holds `maxDuration` of media (the span
// between the earliest and the latest start time queued) or `maxSamples` samples,
// whichever comes first; the sample count bounds untimed streams.
//
// End of stream and new segments travel through the queue in order. BeginFlush drops what
// is queued, releases a blocked producer and passes the flush downstream at once; until
// EndFlush, Receive answers S_FALSE. Abort (the pin's Inactive) does the same for a stop and
// makes Receive answer VFW_E_WRONG_STATE until Restart.
//
// A delivery refused with an error ends the stream on this pin: the error is raised as
// EC_ERRORABORT (unless it only says that downstream is stopping) and answered to the next
// Receive; later samples are dropped until a flush or Restart.
//
// Ownership: the queue borrows its pin and filter (the pin owns the queue, the filter owns
// the pin). Receive takes the queue's own reference to the sample, the caller keeps its own;
// the queue's thread releases that reference after delivering the sample, and a flush, an
// abort or a refused delivery releases the references of what it drops.
//
// Lock: `lock_` protects the queue and the flags (an allocator-level lock in the lock order
// of platform/README.md); the thread never holds it while calling downstream, and the
// producer never holds it while blocked except in the condition wait.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseOutputPin.h"

class COutputQueue {
 public:
  static constexpr REFERENCE_TIME kDefaultMaxDuration = 5 * 10000000LL;  // 5 s of media
  static constexpr size_t kDefaultMaxSamples = 1024;

  COutputQueue(CBaseOutputPin* pin, CBaseFilter* filter, REFERENCE_TIME maxDuration = kDefaultMaxDuration,
               size_t maxSamples = kDefaultMaxSamples);
  ~COutputQueue();
  COutputQueue(const COutputQueue&) = delete;
  COutputQueue& operator=(const COutputQueue&) = delete;

  HRESULT Receive(IMediaSample* sample);
  HRESULT EndOfStream();
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  HRESULT BeginFlush();
  HRESULT EndFlush();
  void Abort();
  void Restart();
  // Blocks until everything queued has been delivered (tests, orderly ends).
  void WaitUntilEmpty();
  size_t Queued();

 private:
  enum class Kind { Sample, EndOfStream, NewSegment };
  struct Item {
    Kind kind;
    IMediaSample* sample;  // counted, for Kind::Sample
    bool timed;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
  };

  bool FullLocked() const;
  void DropQueuedLocked();
  void Worker();
  void Deliver(const Item& item);

  CBaseOutputPin* pin_;  // borrowed: the pin owns this queue
  CBaseFilter* filter_;  // borrowed: owns the pin
  const REFERENCE_TIME maxDuration_;
  const size_t maxSamples_;

  std::mutex lock_;
  std::condition_variable changed_;  // queue or flags changed
  // Guarded by lock_:
  std::deque<Item> queue_;
  bool busy_ = false;  // the thread is delivering an item it took
  bool flushing_ = false;
  bool aborted_ = false;
  bool quitting_ = false;
  HRESULT error_ = S_OK;  // first delivery error since the last flush or restart

  std::thread thread_;  // started by the constructor, joined by the destructor
};
