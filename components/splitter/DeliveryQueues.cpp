#include "components/splitter/DeliveryQueues.h"

#include <algorithm>

#include "platform/com/Com.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

namespace {

// Lets go of the samples the lane threads handed back (the last reference frees the
// packet); called without the lock held, keeping the vector's room.
void ReleaseHandedBack(std::vector<ComPtr<IMediaSample>>& samples) { samples.clear(); }

}  // namespace

DeliveryQueues::DeliveryQueues(CBaseFilter* filter, std::string who) : filter_(filter), who_(std::move(who)) {}

DeliveryQueues::~DeliveryQueues() { Stop(); }

void DeliveryQueues::Start(const std::vector<LaneSetup>& lanes) {
  std::lock_guard<std::mutex> hold(lock_);
  flushing_ = false;
  stopping_ = false;
  haveReadPosition_ = false;
  readPosition_ = firstPosition_ = 0;
  // Room enough for what lanes deliver between two pushes; a full list is not grown (a
  // lane thread then releases the sample itself), so no lane thread allocates for it.
  released_.reserve(kReleaseRoom);
  releasing_.reserve(kReleaseRoom);
  for (const LaneSetup& setup : lanes) {
    auto lane = std::make_unique<Lane>();
    lane->setup = setup;
    Lane* raw = lane.get();
    lane->thread = std::thread([this, raw] { Worker(raw); });
    lanes_.push_back(std::move(lane));
  }
}

void DeliveryQueues::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    ++flushes_;
    reading_ = false;
    for (auto& lane : lanes_) {
      DropLocked(*lane);
      lane->wake.notify_all();
    }
  }
  changed_.notify_all();
  for (auto& lane : lanes_)
    if (lane->thread.joinable()) lane->thread.join();
  std::vector<ComPtr<IMediaSample>> handedBack;  // not the reader's list: the reader may still be pushing
  {
    std::lock_guard<std::mutex> hold(lock_);
    lanes_.clear();
    handedBack.swap(released_);
  }
  ReleaseHandedBack(handedBack);
}

REFERENCE_TIME DeliveryQueues::SpanLocked(const Lane& lane) const {
  if (lane.times.size() < 2) return 0;
  REFERENCE_TIME span = 0;
  if (__builtin_sub_overflow(*lane.times.rbegin(), *lane.times.begin(), &span)) return INT64_MAX;
  return span;
}

bool DeliveryQueues::OverLimitLocked(const Lane& lane) const {
  if (lane.setup.sparse) return lane.samples >= kSparseLimitSamples;
  return SpanLocked(lane) >= kLimitDuration || lane.bytes >= kLimitBytes;
}

bool DeliveryQueues::OverHardCapLocked(const Lane& lane) const {
  return lane.bytes >= kHardCapBytes || lane.samples >= kHardCapSamples;
}

bool DeliveryQueues::RunningLowLocked(const Lane& lane) const {
  if (lane.setup.sparse || lane.ended || FAILED(lane.error)) return false;
  if (SpanLocked(lane) >= kLowDuration || lane.bytes >= kLowBytes) return false;
  // A stream not seen since the start counts from where reading started: one that only
  // begins later in the file does not hold the others' limits off for long.
  REFERENCE_TIME behind = 0;
  if (__builtin_sub_overflow(readPosition_, lane.seen ? lane.lastPushed : firstPosition_, &behind)) return false;
  return behind < kDormantAfter;
}

bool DeliveryQueues::MustWaitLocked(size_t index) const {
  const Lane& lane = *lanes_[index];
  if (FAILED(lane.error)) return false;
  if (OverHardCapLocked(lane)) return true;
  if (!OverLimitLocked(lane)) return false;
  for (size_t i = 0; i < lanes_.size(); ++i)
    if (i != index && RunningLowLocked(*lanes_[i])) return false;
  return true;
}

void DeliveryQueues::DropLocked(Lane& lane) {
  lane.queue.clear();
  lane.times.clear();
  lane.bytes = 0;
  lane.samples = 0;
}

void DeliveryQueues::EnqueueLocked(Lane& lane, Item item) {
  if (item.kind == Kind::Sample) {
    lane.bytes += item.bytes;
    ++lane.samples;
    if (item.timed) lane.times.insert(item.start);
  }
  const bool urgent = item.kind != Kind::Sample || lane.setup.sparse;
  lane.queue.push_back(std::move(item));
  if (!lane.sleeping) return;  // awake: it looks at the queue before it sleeps again
  if (lane.queue.size() == 1) lane.pendingSince = std::chrono::steady_clock::now();
  if (urgent || lane.queue.size() >= kWakeBatch) WakeLocked(lane);
}

void DeliveryQueues::WakeLocked(Lane& lane) {
  lane.sleeping = false;
  lane.wake.notify_one();
}

void DeliveryQueues::WakePendingLocked(bool all) {
  const auto now = std::chrono::steady_clock::now();
  for (auto& lane : lanes_)
    if (lane->sleeping && !lane->queue.empty() && (all || now - lane->pendingSince >= kWakeDelay)) WakeLocked(*lane);
}

HRESULT DeliveryQueues::Push(size_t index, ComPtr<IMediaSample> sample) {
  Item item{Kind::Sample, std::move(sample), 0, false, 0, 0, 1.0};
  REFERENCE_TIME stop = 0;
  item.timed = SUCCEEDED(item.sample->GetTime(&item.start, &stop));
  item.bytes = size_t(std::max<LONG>(item.sample->GetActualDataLength(), 0));
  std::unique_lock<std::mutex> hold(lock_);
  const HRESULT hr = PushLocked(hold, index, std::move(item));
  releasing_.swap(released_);
  hold.unlock();
  ReleaseHandedBack(releasing_);
  return hr;
}

HRESULT DeliveryQueues::PushLocked(std::unique_lock<std::mutex>& hold, size_t index, Item item) {
  if (flushing_ || stopping_) return S_FALSE;
  reading_ = true;
  if (index >= lanes_.size()) return S_OK;
  if (MustWaitLocked(index)) {
    WakePendingLocked(true);  // whatever the branches need next must move while the reader waits
    changed_.wait(hold, [&] { return flushing_ || stopping_ || !MustWaitLocked(index); });
  }
  if (flushing_ || stopping_) return S_FALSE;
  Lane& lane = *lanes_[index];
  if (FAILED(lane.error)) return S_OK;  // dropped: this branch has ended
  if (item.timed) {
    lane.seen = true;
    lane.lastPushed = item.start;
    if (!haveReadPosition_) firstPosition_ = readPosition_ = item.start;
    if (item.start > readPosition_) readPosition_ = item.start;
    haveReadPosition_ = true;
    if (deliveryWaiters_ > 0) changed_.notify_all();
  }
  EnqueueLocked(lane, std::move(item));
  WakePendingLocked(false);
  return S_OK;
}

void DeliveryQueues::PushEndOfStream() {
  std::unique_lock<std::mutex> hold(lock_);
  reading_ = false;  // the reader pushes no more: lane threads release their samples
  releasing_.swap(released_);
  if (!flushing_ && !stopping_) {
    for (auto& lane : lanes_) {
      lane->ended = true;
      EnqueueLocked(*lane, Item{Kind::EndOfStream, {}, 0, false, 0, 0, 1.0});
    }
    changed_.notify_all();
  }
  hold.unlock();
  ReleaseHandedBack(releasing_);
}

void DeliveryQueues::PushNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& lane : lanes_) EnqueueLocked(*lane, Item{Kind::NewSegment, {}, 0, false, start, stop, rate});
}

bool DeliveryQueues::AllFailed() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& lane : lanes_)
    if (SUCCEEDED(lane->error)) return false;
  return true;
}

bool DeliveryQueues::DeliveredLocked(size_t index, REFERENCE_TIME time) const {
  if (flushing_ || stopping_ || index >= lanes_.size()) return true;
  const Lane& lane = *lanes_[index];
  if (FAILED(lane.error)) return true;
  if (!lane.times.empty() && *lane.times.begin() <= time) return false;
  if (lane.busy && lane.busyStart <= time) return false;
  return lane.ended || (haveReadPosition_ && readPosition_ >= time);
}

bool DeliveryQueues::WaitDelivered(size_t lane, REFERENCE_TIME time, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(lock_);
  ++deliveryWaiters_;
  const bool delivered = changed_.wait_for(hold, limit, [&] { return DeliveredLocked(lane, time); });
  --deliveryWaiters_;
  return delivered;
}

void DeliveryQueues::BeginFlush() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    flushing_ = true;
    ++flushes_;
    reading_ = false;  // what was handed back goes with the next reader's first push, or Stop
    for (auto& lane : lanes_) DropLocked(*lane);
  }
  changed_.notify_all();
}

void DeliveryQueues::EndFlush() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] {
    for (auto& lane : lanes_)
      if (lane->busy) return false;
    return true;
  });
  for (auto& lane : lanes_) {
    DropLocked(*lane);
    lane->ended = false;
    lane->error = S_OK;
    lane->seen = false;
    lane->lastPushed = 0;
  }
  haveReadPosition_ = false;
  readPosition_ = firstPosition_ = 0;
  flushing_ = false;
  changed_.notify_all();
}

size_t DeliveryQueues::LaneCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return lanes_.size();
}

size_t DeliveryQueues::Queued(size_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  return index < lanes_.size() ? lanes_[index]->queue.size() : 0;
}

bool DeliveryQueues::Deliver(Lane& lane, const Item& item) {
  CBaseOutputPin* pin = lane.setup.pin;
  HRESULT hr = S_OK;
  const char* call = "Receive";
  switch (item.kind) {
    case Kind::Sample:
      hr = pin->Deliver(item.sample.Get());
      break;
    case Kind::EndOfStream:
      call = "EndOfStream";
      hr = pin->DeliverEndOfStream();
      break;
    case Kind::NewSegment:
      pin->DeliverNewSegment(item.start, item.stop, item.rate);
      return true;
  }
  if (SUCCEEDED(hr)) return true;
  bool report = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!flushing_ && !stopping_ && SUCCEEDED(lane.error)) {
      lane.error = hr;
      DropLocked(lane);
      // Refusals that only say downstream is stopping or not there end the branch quietly.
      report = hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED && hr != VFW_E_NOT_CONNECTED;
    }
  }
  changed_.notify_all();  // a reader waiting on this lane goes on
  if (!report) return false;
  Diag(DiagSeverity::Error, "%s: pin \"%s\": %s downstream failed: %s", who_.c_str(), WideToUtf8(pin->Name()).c_str(),
       call, HResultText(hr).c_str());
  filter_->NotifyEvent(EC_ERRORABORT, hr, 0);
  return false;
}

void DeliveryQueues::TakeBatchLocked(Lane& lane, std::vector<Item>& batch) {
  const size_t most = lane.setup.sparse ? 1 : kDeliverBatch;
  lane.busyStart = INT64_MAX;
  while (!lane.queue.empty() && batch.size() < most) {
    Item& item = lane.queue.front();
    if (item.kind == Kind::Sample) {
      lane.bytes -= item.bytes;
      --lane.samples;
      if (item.timed) {
        lane.times.erase(lane.times.find(item.start));
        lane.busyStart = std::min(lane.busyStart, item.start);
      }
    }
    batch.push_back(std::move(item));
    lane.queue.pop_front();
  }
  lane.busy = true;
}

void DeliveryQueues::Worker(Lane* lane) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::vector<Item> batch;
  batch.reserve(kDeliverBatch);
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (!stopping_ && lane->queue.empty()) {
      lane->sleeping = true;
      lane->wake.wait(hold, [&] { return stopping_ || !lane->sleeping; });
      lane->sleeping = false;
    }
    if (stopping_) break;
    if (lane->queue.empty()) continue;  // a flush dropped what it was woken for
    TakeBatchLocked(*lane, batch);
    const uint64_t flushes = flushes_;
    changed_.notify_all();  // room for a waiting reader
    hold.unlock();
    // A flush or stop that begins meanwhile drops the rest of the batch, as it drops the
    // queue; so does a failed delivery.
    for (const Item& item : batch)
      if (flushes_.load(std::memory_order_relaxed) != flushes || !Deliver(*lane, item)) break;
    hold.lock();
    bool keeps = false;  // samples this thread lets go of itself
    for (Item& item : batch) {
      if (!item.sample) continue;
      if (reading_ && released_.size() < released_.capacity())
        released_.push_back(std::move(item.sample));
      else
        keeps = true;
    }
    lane->busy = false;
    changed_.notify_all();
    if (keeps) hold.unlock();
    batch.clear();
    if (keeps) hold.lock();
  }
  hold.unlock();
  CoUninitialize();
}
