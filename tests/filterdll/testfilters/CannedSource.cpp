/*
 * Feeds a configured list of packets into a filter graph. The streaming thread fills a sample from
 * the next packet, passes it downstream and keeps the answer; it reads the configuration without a
 * lock because nothing here changes it after construction. The hold flags and the recorded answers
 * are shared with the test's thread and guarded by one mutex. To act mid-stream, a test waits for
 * the hold, does its work and then resumes.
 */
#include "tests/filterdll/testfilters/CannedSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dshow/VfwErrors.h"

namespace testfilters {

namespace {

const CLSID kClsidCannedSource = MakeGuid("6A3B0F52-1D4E-4C07-9E2A-5B8C1F0D7A11");

class CannedStream final : public CSourceStream {
 public:
  CannedStream(CannedSource* filter, HRESULT* phr)
      : CSourceStream(u"Canned stream", phr, filter, u"Out"), source_(filter) {}

  HRESULT GetMediaType(CMediaType* type) override {
    *type = source_->Config().type;
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    // FillBuffer copies a whole packet into one buffer, so the largest sets the size: packets of
    // 3, 10 and 7 bytes ask for 10. Starting at 1 keeps the request above zero when every packet
    // is empty.
    LONG largest = 1;
    for (const CannedPacket& p : source_->Config().packets) largest = std::max(largest, LONG(p.data.size()));
    ALLOCATOR_PROPERTIES wanted{4, largest, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&wanted, &actual);
  }

  HRESULT OnThreadStartPlay() override {
    // A stopped and restarted source plays the list again from its first packet.
    next_ = 0;
    return S_OK;
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    const auto& packets = source_->Config().packets;
    if (next_ >= packets.size()) {
      if (source_->Config().endOfStream) return S_FALSE;
      // No end of stream: idle until stopped.
      while (!StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return S_FALSE;
    }
    // Runs before next_ advances: with holdAt 2, packets 0 and 1 have gone out and packet 2 has
    // not.
    source_->Held([this] { return StopRequested(); }, next_);
    const CannedPacket& packet = packets[next_++];
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memcpy(buffer, packet.data.data(), packet.data.size());
    sample->SetActualDataLength(LONG(packet.data.size()));
    REFERENCE_TIME start = packet.time;
    // A duration below 1 still gives a stop after the start: time 400000 with duration 0 stops at
    // 400001.
    REFERENCE_TIME stop = packet.time + std::max<int64_t>(packet.duration, 1);
    switch (packet.times) {
      case SampleTimes::StartAndStop:
        sample->SetTime(&start, &stop);
        break;
      case SampleTimes::StartOnly:
        sample->SetTime(&start, nullptr);
        break;
      case SampleTimes::None:
        // Samples are reused, so the times of an earlier packet must be cleared explicitly.
        sample->SetTime(nullptr, nullptr);
        break;
    }
    sample->SetSyncPoint(packet.sync);
    return S_OK;
  }

  HRESULT Deliver(IMediaSample* sample) override {
    HRESULT hr = CSourceStream::Deliver(sample);
    source_->RecordDelivery(hr);
    return hr;
  }

 private:
  CannedSource* source_;
  size_t next_ = 0;  // streaming thread only
};

}  // namespace

CannedSource::CannedSource(CannedSourceConfig config)
    : CSource(u"Canned source", nullptr, kClsidCannedSource), config_(std::move(config)) {
  HRESULT hr = S_OK;
  new CannedStream(this, &hr);  // the pin adds itself to the filter, which owns it
}

HRESULT CannedSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // GetSettings dereferences config_.settings, so the interface is offered only when that is set.
  if (riid == IID_IMuxEncoderSettings && config_.settings)
    return GetInterface(static_cast<IMuxEncoderSettings*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CannedSource::GetSettings(void* record) {
  // The encoder's 52-byte record; only the field at 44 matters to the mux.
  auto* bytes = static_cast<uint8_t*>(record);
  // The filler makes a read of any other field show up as 0xEE bytes instead of a plausible zero.
  std::memset(bytes, 0xEE, kMuxEncoderSettingsRecordSize);
  std::memcpy(bytes + kMuxEncoderSettingsHeaderFlagsOffset, &config_.settings->headerFlags, 4);
  return config_.settings->result;
}

void CannedSource::Held(const std::function<bool()>& stopRequested, size_t index) {
  if (!config_.holdAt || *config_.holdAt != index) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // Both flags stay set once set, so a Resume() before the hold lets the packet straight through.
  // The wait is cut into 5 ms slices because a stop request does not signal changed_.
  held_ = true;
  changed_.notify_all();
  while (!released_ && !stopRequested()) changed_.wait_for(lock, std::chrono::milliseconds(5));
}

void CannedSource::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

bool CannedSource::WaitUntilHeld(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return held_; });
}

void CannedSource::RecordDelivery(HRESULT hr) {
  std::lock_guard<std::mutex> lock(mutex_);
  results_.push_back(hr);
}

std::vector<HRESULT> CannedSource::DeliveryResults() {
  std::lock_guard<std::mutex> lock(mutex_);
  return results_;
}

ComPtr<IBaseFilter> MakeCannedSource(CannedSourceConfig config, CannedSource** self) {
  auto* source = new CannedSource(std::move(config));
  if (self) *self = source;
  return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(source));
}

}  // namespace testfilters
