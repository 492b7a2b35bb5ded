// CMediaSample: a buffer of an allocator with its properties (times, flags, actual length,
// a changed media type).
//
// The sample's memory and the sample object belong to the allocator. Reference counting is
// the sample's own: when the last reference is released, the properties are cleared and
// the sample goes back to its allocator (CBaseAllocator::ReleaseBuffer), which may hand it
// out again. A sample is used by one thread at a time (the one that holds it); its fields
// need no lock.
#pragma once

#include <atomic>

#include "platform/dshow/MediaType.h"
#include "platform/dshow/SampleInterfaces.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
 public:
  CMediaSample(CBaseAllocator* allocator, BYTE* buffer, LONG size);
  virtual ~CMediaSample();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPointer(BYTE** ppBuffer) override;
  LONG GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL bIsPreroll) override;
  LONG GetActualDataLength() override;
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
  HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

  // Points the sample at another buffer (allocators that reuse sample objects).
  void SetBuffer(BYTE* buffer, LONG size);
  // Clears every property; the actual length becomes the buffer size.
  void ResetProperties();

 private:
  enum Flag : DWORD {
    kSyncPoint = 1,
    kPreroll = 2,
    kDiscontinuity = 4,
    kTimeValid = 8,
    kStopValid = 16,
    kMediaTimeValid = 32,
  };

  CBaseAllocator* allocator_;  // not counted: an outstanding sample holds the allocator
  BYTE* buffer_;
  LONG size_;
  LONG actual_;
  DWORD flags_ = 0;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME end_ = 0;
  LONGLONG mediaStart_ = 0;
  LONGLONG mediaEnd_ = 0;
  AM_MEDIA_TYPE* mediaType_ = nullptr;  // CreateMediaType'd; null when unchanged
  std::atomic<LONG> refs_{0};
};
