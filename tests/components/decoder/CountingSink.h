// A renderer of the decoder tests: accepts decoded video (YV12, I420, RGB32) or 16-bit PCM
// and counts what arrives. Counts since the last flush are kept apart from the totals, so a
// test sees what a seek delivered. `sampleDelay` slows every sample down, so that a seek
// lands while the stream runs. Everything is read with the lock by the test thread.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/MediaGuids.h"

namespace dectest {

constexpr CLSID CLSID_CountingSink = MakeGuid("4C1D8A52-77E3-4F0B-9A61-2E5D0C3B7F11");

class CountingSink final : public CBaseRenderer {
 public:
  explicit CountingSink(bool video)
      : CBaseRenderer(CLSID_CountingSink, u"CountingSink", nullptr, nullptr), video_(video) {}

  HRESULT CheckMediaType(const CMediaType* pmt) override {
    if (video_ && onlySubtype != GUID_NULL) return pmt->subtype == onlySubtype ? S_OK : S_FALSE;
    if (video_)
      return pmt->majortype == MEDIATYPE_Video &&
                     (pmt->subtype == MEDIASUBTYPE_YV12 || pmt->subtype == MEDIASUBTYPE_I420 ||
                      pmt->subtype == MEDIASUBTYPE_RGB32)
                 ? S_OK
                 : S_FALSE;
    return pmt->majortype == MEDIATYPE_Audio && pmt->subtype == MEDIASUBTYPE_PCM && pmt->HasFormatOfSize(18) &&
                   reinterpret_cast<const WAVEFORMATEX*>(pmt->Format())->wBitsPerSample == 16
               ? S_OK
               : S_FALSE;
  }
  HRESULT SetMediaType(const CMediaType* pmt) override {
    std::lock_guard<std::mutex> hold(lock);
    type = *pmt;
    return S_OK;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    const int generation = flushes_.load();
    if (sampleDelay.count() > 0) std::this_thread::sleep_for(sampleDelay);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    REFERENCE_TIME start = -1, stop = -1;
    sample->GetTime(&start, &stop);
    std::lock_guard<std::mutex> hold(lock);
    if (generation != flushes_.load()) return S_OK;  // a flush came while it was held: not shown
    ++samples;
    ++samplesSinceFlush;
    bytes += length;
    bytesSinceFlush += length;
    if (samplesSinceFlush == 1) firstTimeSinceFlush = start;
    if (keepFirst && first.empty()) first.assign(data, data + length);
    return S_OK;
  }
  HRESULT BeginFlush() override {
    {
      std::lock_guard<std::mutex> hold(lock);
      ++flushes_;
      ++flushes;
      samplesSinceFlush = 0;
      bytesSinceFlush = 0;
    }
    return CBaseRenderer::BeginFlush();
  }

  // The sample frames of PCM received since the last flush.
  int64_t PcmFramesSinceFlush() {
    std::lock_guard<std::mutex> hold(lock);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
    return wfx && wfx->nBlockAlign ? bytesSinceFlush / wfx->nBlockAlign : 0;
  }
  int SamplesSinceFlush() {
    std::lock_guard<std::mutex> hold(lock);
    return samplesSinceFlush;
  }

  std::mutex lock;
  CMediaType type;
  int samples = 0;
  int samplesSinceFlush = 0;
  int64_t bytes = 0;
  int64_t bytesSinceFlush = 0;
  int flushes = 0;
  REFERENCE_TIME firstTimeSinceFlush = -1;
  bool keepFirst = false;  // keep the bytes of the first sample
  std::vector<uint8_t> first;
  std::chrono::milliseconds sampleDelay{0};
  GUID onlySubtype = GUID_NULL;  // video: accept only this subtype

 private:
  bool video_;
  std::atomic<int> flushes_{0};
};

}  // namespace dectest
