/*
 * Separates a producer from downstream delivery: samples, end-of-stream marks and segments enter
 * one queue, and a worker thread takes them off in order and delivers them through the pin. The
 * queue and the state flags are used under lock_, which is released during delivery, and changed_
 * wakes producers, the worker and waiting callers alike. BeginFlush is ended by EndFlush and Abort
 * by Restart; both ending calls wait for the delivery in progress before they accept samples
 * again.
 */
#include "platform/dshow/OutputQueue.h"

#include "platform/com/Com.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VfwErrors.h"

// A maxSamples of 0 becomes 1, since a limit of 0 would make even an empty queue count as full and
// block Receive.
COutputQueue::COutputQueue(CBaseOutputPin* pin, CBaseFilter* filter, REFERENCE_TIME maxDuration, size_t maxSamples)
    : pin_(pin), filter_(filter), maxDuration_(maxDuration), maxSamples_(maxSamples ? maxSamples : 1) {
  thread_ = std::thread([this] { Worker(); });
}

COutputQueue::~COutputQueue() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quitting_ = true;
    DropQueuedLocked();
  }
  changed_.notify_all();
  thread_.join();
}

// The span runs from the earliest to the latest start time, found by a scan because starts need
// not be in order. Starts of 0, 900 and 400 span 900, which is full for a maxDuration_ of 800.
bool COutputQueue::FullLocked() const {
  if (queue_.size() >= maxSamples_) return true;
  bool any = false;
  REFERENCE_TIME first = 0, last = 0;
  for (const Item& item : queue_) {
    if (item.kind != Kind::Sample || !item.timed) continue;
    if (!any) first = last = item.start;
    any = true;
    if (item.start < first) first = item.start;
    if (item.start > last) last = item.start;
  }
  return any && last - first >= maxDuration_;
}

void COutputQueue::DropQueuedLocked() {
  for (Item& item : queue_)
    if (item.sample) item.sample->Release();
  queue_.clear();
}

HRESULT COutputQueue::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  Item item{Kind::Sample, sample, false, 0, 0, 1.0};
  REFERENCE_TIME stop = 0;
  // A sample without a time is still queued, but counts only towards maxSamples_.
  item.timed = SUCCEEDED(sample->GetTime(&item.start, &stop));
  std::unique_lock<std::mutex> hold(lock_);
  // Flush, abort, quitting and a stored error end the wait as well as free room does, so a blocked
  // producer does not depend on downstream progress.
  changed_.wait(hold, [this] { return flushing_ || aborted_ || quitting_ || FAILED(error_) || !FullLocked(); });
  if (aborted_ || quitting_) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (FAILED(error_)) return error_;
  // The queue's own reference, taken only once the sample is accepted; the worker or
  // DropQueuedLocked gives it back.
  sample->AddRef();
  queue_.push_back(item);
  changed_.notify_all();
  return S_OK;
}

HRESULT COutputQueue::EndOfStream() {
  std::lock_guard<std::mutex> hold(lock_);
  if (aborted_) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  // Queued without regard to the limits, so this call does not wait for room.
  queue_.push_back(Item{Kind::EndOfStream, nullptr, false, 0, 0, 1.0});
  changed_.notify_all();
  return S_OK;
}

HRESULT COutputQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  std::lock_guard<std::mutex> hold(lock_);
  queue_.push_back(Item{Kind::NewSegment, nullptr, false, start, stop, rate});
  changed_.notify_all();
  return S_OK;
}

HRESULT COutputQueue::BeginFlush() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    flushing_ = true;
    DropQueuedLocked();
  }
  changed_.notify_all();
  // Downstream drops what it holds, which also ends a delivery in progress.
  return pin_->IsConnected() ? pin_->DeliverBeginFlush() : S_OK;
}

HRESULT COutputQueue::EndFlush() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Waiting for busy_ to clear keeps an old sample from arriving after DeliverEndFlush. On the
    // worker thread this would wait for itself.
    changed_.wait(hold, [this] { return !busy_ || quitting_; });
    DropQueuedLocked();
    flushing_ = false;
    error_ = S_OK;
  }
  changed_.notify_all();
  return pin_->IsConnected() ? pin_->DeliverEndFlush() : S_OK;
}

void COutputQueue::Abort() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    DropQueuedLocked();
  }
  changed_.notify_all();
}

void COutputQueue::Restart() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return !busy_ || quitting_; });
  DropQueuedLocked();
  aborted_ = false;
  flushing_ = false;
  error_ = S_OK;
  changed_.notify_all();
}

void COutputQueue::WaitUntilEmpty() {
  std::unique_lock<std::mutex> hold(lock_);
  // An empty queue is not enough, because the last item leaves it before it is delivered.
  changed_.wait(hold, [this] { return (queue_.empty() && !busy_) || quitting_; });
}

size_t COutputQueue::Queued() {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

void COutputQueue::Deliver(const Item& item) {
  HRESULT hr = S_OK;
  switch (item.kind) {
    case Kind::Sample:
      hr = pin_->Deliver(item.sample);
      break;
    case Kind::EndOfStream:
      hr = pin_->DeliverEndOfStream();
      break;
    case Kind::NewSegment:
      pin_->DeliverNewSegment(item.start, item.stop, item.rate);
      break;
  }
  // S_FALSE passes as success here, and only a failed sample can set error_.
  if (SUCCEEDED(hr) || item.kind != Kind::Sample) return;
  bool report = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Failures during a flush, abort or shutdown are not recorded, and the first stored error is
    // kept.
    if (!flushing_ && !aborted_ && !quitting_ && SUCCEEDED(error_)) {
      error_ = hr;
      DropQueuedLocked();
      // These three codes are stored for the next Receive but not reported to the filter.
      report = hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED && hr != VFW_E_NOT_CONNECTED;
    }
  }
  changed_.notify_all();
  if (report) filter_->NotifyStreamError(pin_, "Deliver (from the output queue)", hr);
}

void COutputQueue::Worker() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return quitting_ || !queue_.empty(); });
    if (quitting_) break;
    Item item = queue_.front();
    queue_.pop_front();
    // Set under the same lock as the removal, so no waiter sees the item as neither queued nor in
    // delivery.
    busy_ = true;
    changed_.notify_all();  // room for a blocked producer
    hold.unlock();
    Deliver(item);
    // Released without the lock, as this may run allocator code, and before busy_ clears, so
    // waiters find the worker's reference already given back.
    if (item.sample) item.sample->Release();
    hold.lock();
    busy_ = false;
    changed_.notify_all();
  }
  hold.unlock();
  CoUninitialize();
}
