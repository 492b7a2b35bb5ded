/*
 * Records what an upstream filter delivers. The pin lets the base class accept or turn away each
 * sample, copies the accepted ones and hands them to the filter, which stores them under its own
 * mutex. Tests read copies of that store, so they can look while samples still arrive. The end of
 * stream is counted and also wakes a waiting test.
 */
#include "tests/filterdll/testfilters/RecordingSink.h"

#include <chrono>

#include "platform/dshow/VfwErrors.h"

namespace testfilters {

namespace {

const CLSID kClsidRecordingSink = MakeGuid("0C2E7D93-5B41-4F8A-8D36-2E9A4B7C1F22");

class RecordingPin final : public CBaseInputPin {
 public:
  RecordingPin(RecordingSink* sink, CCritSec* lock, HRESULT* phr)
      : CBaseInputPin(u"Recording pin", sink, lock, phr, u"In"), sink_(sink) {}

  HRESULT CheckMediaType(const CMediaType* type) override {
    const auto& only = sink_->Config().onlyMajorType;
    return !only || type->majortype == *only ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
    // An upstream pin takes E_NOTIMPL to mean that this pin has no requirements.
    if (!sink_->Config().requirements) return E_NOTIMPL;
    *props = *sink_->Config().requirements;
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Samples the base class turns away, for instance during a flush, are not recorded, and its
    // answer goes back upstream unchanged.
    if (hr != S_OK) return hr;
    RecordedSample recorded;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The bytes are copied because the sample's buffer returns to its allocator for reuse after
    // this call.
    recorded.data.assign(data, data + sample->GetActualDataLength());
    recorded.timeResult = sample->GetTime(&recorded.start, &recorded.stop);
    sink_->Record(std::move(recorded));
    return S_OK;
  }

  HRESULT EndOfStream() override {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    sink_->RecordEndOfStream();
    return S_OK;
  }

 private:
  RecordingSink* sink_;
};

}  // namespace

RecordingSink::RecordingSink(RecordingSinkConfig config)
    : CBaseFilter(u"Recording sink", nullptr, &filterLock_, kClsidRecordingSink), config_(std::move(config)) {
  HRESULT hr = S_OK;
  pin_ = new RecordingPin(this, &filterLock_, &hr);
}

RecordingSink::~RecordingSink() { delete pin_; }

CBasePin* RecordingSink::GetPin(int n) { return n == 0 ? pin_ : nullptr; }

void RecordingSink::Record(RecordedSample sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  samples_.push_back(std::move(sample));
}

void RecordingSink::RecordEndOfStream() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++endOfStreams_;
  ended_.notify_all();
}

std::vector<RecordedSample> RecordingSink::Samples() {
  std::lock_guard<std::mutex> lock(mutex_);
  return samples_;
}

int RecordingSink::EndOfStreamCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return endOfStreams_;
}

bool RecordingSink::WaitForEndOfStream(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count is never reset, so an end of stream that came before the call satisfies the wait at
  // once.
  return ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return endOfStreams_ > 0; });
}

std::vector<uint8_t> RecordingSink::FileBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> file;
  for (const RecordedSample& s : samples_) {
    const size_t end = size_t(s.start) + s.data.size();
    // The file only grows, and gaps are zero: 4 bytes at offset 0 and 2 at offset 8 give 10 bytes
    // with 4 to 7 zero. A later sample at offset 0 overwrites the first bytes and keeps the
    // length, as when a writer goes back to its header.
    if (file.size() < end) file.resize(end);
    std::copy(s.data.begin(), s.data.end(), file.begin() + s.start);
  }
  return file;
}

ComPtr<IBaseFilter> MakeRecordingSink(RecordingSinkConfig config, RecordingSink** self) {
  auto* sink = new RecordingSink(std::move(config));
  if (self) *self = sink;
  return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(sink));
}

}  // namespace testfilters
