// A media sample of the tests' own: a byte buffer with optional times, enough for the
// file reader's and writer's sample paths without an allocator.
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/SampleInterfaces.h"
#include "platform/dshow/VfwErrors.h"

// Keeps a buffer, a valid length and a pair of times, and gives fixed answers for the rest: a sync
// point, no preroll, no discontinuity, no type change and no media time. The setters for those
// fixed properties report success and drop the value.
class TestSample final : public ComObject<IMediaSample> {
 public:
  // The length starts at 0, so Bytes() is empty until a length is set, although the buffer already
  // holds 0xEE filler.
  explicit TestSample(size_t size) : buffer_(size, 0xEE) {}

  void SetBytes(const std::vector<uint8_t>& bytes) {
    // Replaces the buffer itself, so GetSize() changes along with the data length.
    buffer_ = bytes;
    length_ = static_cast<LONG>(bytes.size());
  }
  std::vector<uint8_t> Bytes() const { return {buffer_.begin(), buffer_.begin() + length_}; }

  HRESULT GetPointer(BYTE** p) override {
    *p = buffer_.data();
    return S_OK;
  }
  LONG GetSize() override { return static_cast<LONG>(buffer_.size()); }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    if (!timed_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    *stop = stop_;
    return S_OK;
  }
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    // A null start clears the times. A null stop becomes start + 1, so start 100 alone gives 100
    // to 101.
    timed_ = start != nullptr;
    if (start) start_ = *start;
    stop_ = stop ? *stop : start_ + 1;
    return S_OK;
  }
  HRESULT IsSyncPoint() override { return S_OK; }
  HRESULT SetSyncPoint(BOOL) override { return S_OK; }
  HRESULT IsPreroll() override { return S_FALSE; }
  HRESULT SetPreroll(BOOL) override { return S_OK; }
  LONG GetActualDataLength() override { return length_; }
  HRESULT SetActualDataLength(LONG length) override {
    if (length > GetSize()) return VFW_E_BUFFER_OVERFLOW;
    length_ = length;
    return S_OK;
  }
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override {
    *type = nullptr;
    return S_FALSE;
  }
  HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT IsDiscontinuity() override { return S_FALSE; }
  HRESULT SetDiscontinuity(BOOL) override { return S_OK; }
  HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
  HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

 private:
  std::vector<uint8_t> buffer_;
  LONG length_ = 0;
  bool timed_ = false;
  REFERENCE_TIME start_ = 0, stop_ = 0;
};

// The times carry byte positions, unscaled: 100 bytes at offset 512 give 512 to 612.
inline ComPtr<TestSample> SampleAt(LONGLONG offset, const std::vector<uint8_t>& bytes) {
  auto sample = MakeComObject<TestSample>(bytes.size());
  sample->SetBytes(bytes);
  REFERENCE_TIME start = offset, stop = offset + static_cast<LONGLONG>(bytes.size());
  sample->SetTime(&start, &stop);
  return sample;
}
