/*
 * Takes media samples in on one input pin and keeps a record of each one that gets through, for a
 * test thread to read or wait for. The pin makes the base-class checks and then calls the sink,
 * which reads the sample's properties, runs the gate if one is set, and stores the record.
 * Everything recorded is shared between the streaming thread and the test thread under one mutex,
 * and a condition variable wakes the waiters. A generation number, advanced by flush and stop,
 * tells a delayed sample that it is out of date.
 */
#include "tests/components/support/CountingSink.h"

#include <chrono>

#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VfwErrors.h"

namespace componenttest {
namespace {

constexpr CLSID kCountingSinkClsid = MakeGuid("5D8E3B1A-7C2F-4E5B-9A61-3F0C2B7D4E91");

uint64_t Fnv1a(const BYTE* data, long size) {
  uint64_t h = 1469598103934665603ull;
  for (long i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

class CountingPin final : public CBaseInputPin {
 public:
  CountingPin(CountingSink* sink, CCritSec* lock, HRESULT* phr)
      : CBaseInputPin(u"counting input", sink, lock, phr, u"In"), sink_(sink) {}

  HRESULT CheckMediaType(const CMediaType* pmt) override {
    if (sink_->OnlyMajorType() && pmt->majortype != *sink_->OnlyMajorType()) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
  }
  HRESULT Receive(IMediaSample* sample) override {
    // Any result but S_OK from the base class goes straight back upstream, and the sample is then
    // neither gated nor recorded.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return sink_->Receive(sample);
  }
  HRESULT EndOfStream() override {
    // An end of stream that the streaming check turns away is not counted and sends no
    // EC_COMPLETE.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    sink_->OnEndOfStream();
    return S_OK;
  }
  HRESULT BeginFlush() override {
    sink_->OnBeginFlush();  // releases a gate first: the streaming thread may be in it
    return CBaseInputPin::BeginFlush();
  }
  HRESULT EndFlush() override {
    sink_->OnEndFlush();
    return CBaseInputPin::EndFlush();
  }
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
    sink_->OnNewSegment(start);
    return CBaseInputPin::NewSegment(start, stop, rate);
  }

 private:
  CountingSink* sink_;
};

}  // namespace

ComPtr<IBaseFilter> CountingSink::Make(CountingSink** self, std::optional<GUID> onlyMajorType) {
  auto* sink = new CountingSink(onlyMajorType);
  if (self) *self = sink;
  return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(sink));
}

CountingSink::CountingSink(std::optional<GUID> onlyMajorType)
    : CBaseFilter(u"counting sink", nullptr, &filterLock_, kCountingSinkClsid), onlyMajorType_(onlyMajorType) {
  HRESULT hr = S_OK;
  pin_ = new CountingPin(this, &filterLock_, &hr);
}

CountingSink::~CountingSink() { delete pin_; }

CBasePin* CountingSink::GetPin(int n) { return n == 0 ? pin_ : nullptr; }

// The state changes and the waiters wake before the base class stops, so a streaming thread
// blocked in Hold can leave without waiting for that call.
HRESULT CountingSink::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopped_ = true;  // a gate holding a sample lets go, and one entered meanwhile too
    ++generation_;
  }
  changed_.notify_all();
  return CBaseFilter::Stop();
}

HRESULT CountingSink::Pause() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopped_ = false;
  }
  return CBaseFilter::Pause();
}

void CountingSink::SetGate(SampleGate gate) {
  std::lock_guard<std::mutex> hold(mutex_);
  gate_ = std::move(gate);
}

// `done` runs with mutex_ held, so it must not call Samples(), Count() or another method that
// locks it: the mutex is not recursive. The result is false after a stop or flush even if `done`
// also holds by then.
bool CountingSink::Hold(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> hold(mutex_);
  const unsigned generation = generation_;
  changed_.wait(hold, [&] { return stopped_ || flushing_ || generation != generation_ || done(); });
  return !stopped_ && !flushing_ && generation == generation_;
}

// The empty locked block matters: a waiter is then either asleep or yet to test its condition.
// Without it, the notification could fall between the test and the sleep and be lost.
void CountingSink::Poke() {
  { std::lock_guard<std::mutex> hold(mutex_); }
  changed_.notify_all();
}

HRESULT CountingSink::Receive(IMediaSample* sample) {
  SampleRecord record;
  record.size = sample->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  // A sample with a start but no stop time answers with a success code other than S_OK, so it
  // counts as timed and its stop stays 0.
  const HRESULT timeResult = sample->GetTime(&start, &stop);
  record.timed = SUCCEEDED(timeResult);
  record.start = record.timed ? start : 0;
  record.stop = timeResult == S_OK ? stop : 0;
  record.sync = sample->IsSyncPoint() == S_OK;
  record.discontinuity = sample->IsDiscontinuity() == S_OK;
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    record.typeChanged = true;
    DeleteMediaType(changed);
  }
  BYTE* data = nullptr;
  // The hash stays 0 when the sample gives no data pointer.
  if (SUCCEEDED(sample->GetPointer(&data)) && data) record.hash = Fnv1a(data, record.size);

  SampleGate gate;
  unsigned generation = 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    gate = gate_;
    generation = generation_;
  }
  // Called on a copy and without the mutex, so the gate may use Hold or Count(), and SetGate can
  // replace it meanwhile. The current sample is not yet in Samples().
  if (gate) gate(*this, record);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // If the number was 4 before the gate and a stop made it 5, the record is dropped.
    if (generation != generation_ || flushing_) return S_FALSE;  // flushed or stopped meanwhile
    samples_.push_back(record);
  }
  changed_.notify_all();
  return S_OK;
}

void CountingSink::OnEndOfStream() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++endOfStreams_;
  }
  changed_.notify_all();
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void CountingSink::OnBeginFlush() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    flushing_ = true;
    ++generation_;
    ++flushes_;
    // Segment starts and the flush count are kept.
    samples_.clear();
    endOfStreams_ = 0;
  }
  changed_.notify_all();
}

void CountingSink::OnEndFlush() {
  std::lock_guard<std::mutex> hold(mutex_);
  flushing_ = false;
}

void CountingSink::OnNewSegment(REFERENCE_TIME start) {
  std::lock_guard<std::mutex> hold(mutex_);
  segments_.push_back(start);
}

// Leaves the generation alone, so a sample still in its gate is recorded afterwards.
void CountingSink::ClearRecords() {
  std::lock_guard<std::mutex> hold(mutex_);
  samples_.clear();
  endOfStreams_ = 0;
}

std::vector<SampleRecord> CountingSink::Samples() {
  std::lock_guard<std::mutex> hold(mutex_);
  return samples_;
}

size_t CountingSink::Count() {
  std::lock_guard<std::mutex> hold(mutex_);
  return samples_.size();
}

int CountingSink::EndOfStreams() {
  std::lock_guard<std::mutex> hold(mutex_);
  return endOfStreams_;
}

int CountingSink::Flushes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return flushes_;
}

std::vector<REFERENCE_TIME> CountingSink::Segments() {
  std::lock_guard<std::mutex> hold(mutex_);
  return segments_;
}

CMediaType CountingSink::ConnectionType() { return pin_->CurrentMediaType(); }

bool CountingSink::WaitForEndOfStream(int ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return endOfStreams_ > 0; });
}

// Returns at once when enough samples are already there, so `n` of 0 always succeeds.
bool CountingSink::WaitForSamples(size_t n, int ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return samples_.size() >= n; });
}

}  // namespace componenttest
