// DeliveryQueues: the splitter's output pins each deliver from their own thread, fed by the
// one reading thread through a queue per pin ("lane").
//
// Why. A graph that transcodes joins its branches again downstream (the mux interleaves
// audio and video by time). When one branch stops taking samples for a while (the mux
// holds audio back until the video encoder, which keeps a long lookahead, delivers), the
// reader must go on feeding the other branch, or nothing moves again: the encoder waits
// for more video, the mux for encoded video, the audio pin for the mux, the reader for the
// audio pin. So no pin's delivery may stop the reader as long as another pin needs data.
//
// The rule. The reader waits before queueing on a lane only while that lane is over its
// limit AND no other lane is running low, or while the lane is over its hard cap:
//   - over its limit: the lane holds 5 s of media (span between its earliest and latest
//     queued start time) or 32 MiB. 5 s is well beyond the few frames decoders keep and the
//     interleaving distance of ordinary files (well under 1 s), so a flowing branch never
//     makes the reader wait; 32 MiB is 5 s of a 50 Mbit/s stream, so high-rate streams stay
//     bounded by memory rather than time. Sparse lanes (subtitles, whose packets may be
//     minutes apart) count samples instead: 256.
//   - running low: a lane (not sparse, not ended, not failed) that holds less than 1 s of
//     media and less than 4 MiB, so its branch will starve within about a second, and whose
//     stream is still present at the reading position (a packet within the last 10 s read,
//     or, before its first packet, less than 10 s read: a stream that ended early in the
//     file, or begins late, does not count as starving for ever).
//   - the hard cap, 256 MiB or 65536 samples per lane, bounds memory whatever downstream
//     does; only a downstream that needs more than that of one stream before it takes
//     anything of another could still stall, and no encoder lookahead comes near it.
// The reader never waits on a lane whose delivery failed (its samples are dropped), and
// stops as soon as a flush or stop begins.
//
// Ordering. Samples, new segments and end of stream travel through a lane in order. A
// lane's thread never holds the lock while it calls downstream.
//
// Delivered up to a time. A filter that draws a sparse lane's samples into another lane's
// pictures (subtitles) asks, before drawing the picture at t, that every sample of the
// sparse lane starting at or before t which the source holds has been delivered:
// WaitDelivered answers when none such is queued or being delivered and the reader has
// read up to t (its latest start time is at or past t; the file is interleaved by time) or
// pushed the end of the stream. It also answers at once when nothing more can come (the
// lane failed, a flush or stop began). The caller bounds the wait: it runs on another
// branch's delivery thread, which the reader may be waiting for.
//
// Waking. A lane thread that finds its queue empty sleeps; waking it costs a system call
// and, on a virtual machine, an interrupt to another processor, which is more than the
// reader spends on a packet. So a lane thread that sleeps is woken once per batch rather
// than per sample: when its lane holds 16 items, when an end of stream, a new segment or a
// sample of a sparse lane arrives, when the first item it has not been woken for has
// waited 5 ms (checked on every push, for every lane), and for every lane before the
// reader itself waits. A lane thread that is awake takes whatever arrives without being
// woken. 16 samples and 5 ms are far inside the limits above, so the rule changes when
// samples move, never whether they do.
//
// Delivering in batches. A lane thread takes up to 16 items of its queue at a time (one on a
// sparse lane) and delivers them without the lock: taking one at a time, it took the lock
// twice per sample against the reader's pushes, and a remux spent more in futex calls
// than in copying. Taken items leave the lane's counters at once, so the limits above count
// at most 16 samples less than are on their way; a flush, a stop or a failed delivery
// drops the rest of a batch as it drops the queue. For WaitDelivered, the batch counts as
// being delivered from the earliest start time it holds until its last item is delivered.
//
// Freeing. A packet's memory comes from the reader's heap arena; freed on a lane thread, each
// of its blocks (sample, packet, buffer) takes that arena's lock against the reader's next
// allocations, and a remux spent more time waiting for and waking that lock than copying
// its data. So while the reader is reading, a lane thread hands the samples it delivered
// back (`released_`), and the reader lets go of them on its next push, outside the lock.
// After the end of the stream, a flush or a stop, lane threads release their own; the
// reader's next push (after a flush) or Stop lets go of what is still handed back.
//
// Flushing (a seek). BeginFlush drops everything queued and makes Push answer S_FALSE at
// once, also to a reader waiting in Push; the caller then passes BeginFlush downstream,
// which ends any delivery in progress, and ends its reading thread. EndFlush waits until no
// lane is delivering, then accepts samples again; the caller passes EndFlush downstream.
// Stop does the same as a flush and ends the lane threads.
//
// Lock: `lock_` protects every lane's queue, counters and flags, flushing_/stopping_/reading_
// and released_ (releasing_ is the reader's alone).
// Lane threads wait on their lane's `wake`; the reader and EndFlush wait on `changed_`.
// No other lock is taken while it is held.
// WaitDelivered waits on `changed_` too; `lock_` also protects deliveryWaiters_.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseOutputPin.h"

class DeliveryQueues {
 public:
  static constexpr REFERENCE_TIME kSecond = 10000000;
  static constexpr REFERENCE_TIME kLimitDuration = 5 * kSecond;
  static constexpr size_t kLimitBytes = 32u << 20;
  static constexpr size_t kSparseLimitSamples = 256;
  static constexpr REFERENCE_TIME kLowDuration = 1 * kSecond;
  static constexpr size_t kLowBytes = 4u << 20;
  static constexpr REFERENCE_TIME kDormantAfter = 10 * kSecond;
  static constexpr size_t kHardCapBytes = 256u << 20;
  static constexpr size_t kHardCapSamples = 65536;
  static constexpr size_t kWakeBatch = 16;
  static constexpr std::chrono::milliseconds kWakeDelay{5};
  static constexpr size_t kDeliverBatch = 16;
  // Samples the lane threads may hand back between two pushes: the reader pushes every
  // packet it reads, so a few lanes deliver far fewer than this in between.
  static constexpr size_t kReleaseRoom = 256;

  struct LaneSetup {
    CBaseOutputPin* pin;  // not counted: the filter owns its pins and outlives the lanes
    bool sparse;
  };

  // `filter` receives EC_ERRORABORT; `who` names the filter and its file in messages.
  DeliveryQueues(CBaseFilter* filter, std::string who);
  ~DeliveryQueues();
  DeliveryQueues(const DeliveryQueues&) = delete;
  DeliveryQueues& operator=(const DeliveryQueues&) = delete;

  // Starts one thread per lane; lane numbers are positions in `lanes`. Not while started.
  void Start(const std::vector<LaneSetup>& lanes);
  // Drops what is queued, releases the reader and ends the lane threads after the call
  // downstream each may be in. Then no lanes exist until the next Start.
  void Stop();

  // Reader side. Push queues `sample` (or drops it on a failed lane) and answers S_OK, or
  // S_FALSE when a flush or stop began: the reader should end. May wait (see above).
  HRESULT Push(size_t lane, ComPtr<IMediaSample> sample);
  void PushEndOfStream();
  void PushNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  // True when every lane's delivery failed: reading on is pointless.
  bool AllFailed();

  void BeginFlush();
  void EndFlush();

  // Waits up to `limit` until the lane has delivered every sample starting at or before
  // `time` that the source holds (see above); false when the time ran out first.
  bool WaitDelivered(size_t lane, REFERENCE_TIME time, std::chrono::milliseconds limit);

  size_t LaneCount();
  // Samples queued on a lane (tests and diagnostics).
  size_t Queued(size_t lane);

 private:
  enum class Kind { Sample, EndOfStream, NewSegment };
  struct Item {
    Kind kind;
    ComPtr<IMediaSample> sample;
    size_t bytes;
    bool timed;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
  };
  struct Lane {
    LaneSetup setup;
    std::deque<Item> queue;
    std::multiset<REFERENCE_TIME> times;  // start times of the queued timed samples
    size_t bytes = 0;
    size_t samples = 0;
    bool ended = false;                                  // end of stream queued
    HRESULT error = S_OK;                                // first delivery failure since the last flush
    bool busy = false;                                   // the thread is delivering a batch it took
    REFERENCE_TIME busyStart = INT64_MAX;                // earliest start of the batch's timed samples, else INT64_MAX
    bool sleeping = false;                               // the thread waits on `wake` and has not been woken since
    std::chrono::steady_clock::time_point pendingSince;  // first item queued while sleeping
    bool seen = false;                                   // a timed sample was pushed since the last flush
    REFERENCE_TIME lastPushed = 0;
    std::condition_variable wake;
    std::thread thread;
  };

  REFERENCE_TIME SpanLocked(const Lane& lane) const;
  bool OverLimitLocked(const Lane& lane) const;
  bool OverHardCapLocked(const Lane& lane) const;
  bool RunningLowLocked(const Lane& lane) const;
  bool MustWaitLocked(size_t lane) const;
  bool DeliveredLocked(size_t lane, REFERENCE_TIME time) const;
  void DropLocked(Lane& lane);
  void EnqueueLocked(Lane& lane, Item item);
  HRESULT PushLocked(std::unique_lock<std::mutex>& hold, size_t lane, Item item);
  static void WakeLocked(Lane& lane);
  // Wakes the sleeping lane threads whose first item has waited kWakeDelay (or any, with `all`).
  void WakePendingLocked(bool all);
  // Moves the next items of the lane's queue into `batch` (see above) and marks the lane busy.
  void TakeBatchLocked(Lane& lane, std::vector<Item>& batch);
  void Worker(Lane* lane);
  // False when the delivery failed (the lane's error is then set, unless a flush or stop
  // explains the refusal).
  bool Deliver(Lane& lane, const Item& item);

  CBaseFilter* filter_;  // not counted: owns this object
  const std::string who_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  bool flushing_ = false;
  bool stopping_ = false;
  bool reading_ = false;              // the reader pushes and takes released_ back
  std::atomic<uint64_t> flushes_{0};  // flushes and stops begun; written under lock_, read by lane threads without it
  std::vector<ComPtr<IMediaSample>> released_;   // delivered samples for the reader to release
  std::vector<ComPtr<IMediaSample>> releasing_;  // the reader's side of released_ (keeps its capacity)
  bool haveReadPosition_ = false;
  REFERENCE_TIME readPosition_ = 0;   // the latest start time pushed on any lane
  REFERENCE_TIME firstPosition_ = 0;  // the first one since the start or the last flush
  size_t deliveryWaiters_ = 0;        // threads in WaitDelivered: a push that moves the read position wakes them
};
