// Media samples, allocators and the input pin's transport, in COM vtable order, with
// Windows' IIDs.
//
// A sample belongs to its allocator: GetBuffer hands out a sample with one reference; when
// the last reference is released the sample returns to the allocator's free list. Receive
// borrows the sample for the call; a filter that keeps it past Receive AddRefs it.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaType.h"
#include "platform/kernel/WinTypes.h"

struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

// GetBuffer flags.
#define AM_GBF_PREVFRAMESKIPPED 1
#define AM_GBF_NOTASYNCPOINT 2
// Do not wait for a free buffer: VFW_E_TIMEOUT when none is free.
#define AM_GBF_NOWAIT 4
#define AM_GBF_NODDSURFACELOCK 8

constexpr IID IID_IMediaSample = MakeGuid("56A8689A-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IMemAllocator = MakeGuid("56A8689C-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IMemInputPin = MakeGuid("56A8689D-0AD4-11CE-B03A-0020AF0BA770");

class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(BYTE** ppBuffer) = 0;
  virtual LONG GetSize() = 0;
  // S_OK with both times; VFW_S_NO_STOP_TIME with the start only (stop = start + 1);
  // VFW_E_SAMPLE_TIME_NOT_SET without times.
  virtual HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
  // Null start clears both times; null end sets the start only.
  virtual HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
  virtual HRESULT IsSyncPoint() = 0;  // S_OK or S_FALSE
  virtual HRESULT SetSyncPoint(BOOL bIsSyncPoint) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL bIsPreroll) = 0;
  virtual LONG GetActualDataLength() = 0;
  // VFW_E_BUFFER_OVERFLOW beyond GetSize.
  virtual HRESULT SetActualDataLength(LONG length) = 0;
  // S_FALSE with null when the type did not change; otherwise a CreateMediaType'd copy the
  // caller frees with DeleteMediaType.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL bDiscontinuity) = 0;
  virtual HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};

class IMemAllocator : public IUnknown {
 public:
  // VFW_E_ALREADY_COMMITTED while committed, VFW_E_BUFFERS_OUTSTANDING while samples are
  // out; pActual answers what was granted.
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) = 0;
  virtual HRESULT Commit() = 0;
  // Wakes every caller blocked in GetBuffer (they fail with VFW_E_NOT_COMMITTED); memory is
  // freed once every sample is back.
  virtual HRESULT Decommit() = 0;
  // Blocks until a sample is free (unless AM_GBF_NOWAIT); VFW_E_NOT_COMMITTED at once when
  // not committed.
  virtual HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                            DWORD dwFlags) = 0;
  virtual HRESULT ReleaseBuffer(IMediaSample* pBuffer) = 0;
};

class IMemInputPin : public IUnknown {
 public:
  virtual HRESULT GetAllocator(IMemAllocator** ppAllocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) = 0;
  virtual HRESULT Receive(IMediaSample* pSample) = 0;
  virtual HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) = 0;
  virtual HRESULT ReceiveCanBlock() = 0;
};

ORX_DECLARE_IID(IMediaSample, IID_IMediaSample);
ORX_DECLARE_IID(IMemAllocator, IID_IMemAllocator);
ORX_DECLARE_IID(IMemInputPin, IID_IMemInputPin);
