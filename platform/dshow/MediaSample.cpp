/*
 * A sample here is reused, not deleted: the allocator hands it out, its holder fills in times,
 * flags and length, and the last Release clears these and returns the object to the pool. Bits in
 * flags_ record which times are set, so the getters test a bit before they read a stored value. An
 * attached media type is a private deep copy, made when it is set and copied again for each caller
 * that asks for it.
 */
#include "platform/dshow/MediaSample.h"

#include "platform/dshow/MemAllocator.h"
#include "platform/dshow/VfwErrors.h"

CMediaSample::CMediaSample(CBaseAllocator* allocator, BYTE* buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size), actual_(size) {}

CMediaSample::~CMediaSample() { DeleteMediaType(mediaType_); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IMediaSample) return E_NOINTERFACE;
  *ppv = static_cast<IMediaSample*>(this);
  AddRef();
  return S_OK;
}

ULONG CMediaSample::AddRef() { return ULONG(++refs_); }

ULONG CMediaSample::Release() {
  // The result comes from this local value because ReleaseBuffer may destroy the sample, or let
  // another thread take it, before the return.
  LONG left = --refs_;
  if (left == 0) {
    // Has to come before ReleaseBuffer; afterwards the sample may already belong to a new holder.
    ResetProperties();
    allocator_->ReleaseBuffer(this);
  }
  return ULONG(left);
}

void CMediaSample::ResetProperties() {
  flags_ = 0;
  start_ = end_ = 0;
  mediaStart_ = mediaEnd_ = 0;
  actual_ = size_;
  DeleteMediaType(mediaType_);
  mediaType_ = nullptr;
}

void CMediaSample::SetBuffer(BYTE* buffer, LONG size) {
  buffer_ = buffer;
  size_ = size;
  actual_ = size;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = buffer_;
  return S_OK;
}

LONG CMediaSample::GetSize() { return size_; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!(flags_ & kTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = start_;
  // With no stop time the end is given as start + 1: a start of 500 yields 500 and 501 with
  // VFW_S_NO_STOP_TIME, which still counts as success.
  if (flags_ & kStopValid) {
    *pTimeEnd = end_;
    return S_OK;
  }
  *pTimeEnd = start_ + 1;
  return VFW_S_NO_STOP_TIME;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  // Both bits are cleared first, so a null start unsets the whole time, and a start without an end
  // does not revive an older stop time.
  flags_ &= ~(kTimeValid | kStopValid);
  if (!pTimeStart) return S_OK;
  start_ = *pTimeStart;
  flags_ |= kTimeValid;
  if (pTimeEnd) {
    end_ = *pTimeEnd;
    flags_ |= kStopValid;
  }
  return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return (flags_ & kSyncPoint) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL b) {
  flags_ = b ? (flags_ | kSyncPoint) : (flags_ & ~kSyncPoint);
  return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return (flags_ & kPreroll) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL b) {
  flags_ = b ? (flags_ | kPreroll) : (flags_ & ~kPreroll);
  return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() { return (flags_ & kDiscontinuity) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetDiscontinuity(BOOL b) {
  flags_ = b ? (flags_ | kDiscontinuity) : (flags_ & ~kDiscontinuity);
  return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return actual_; }

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  // Zero and the full size_ are both accepted; a refused length leaves the earlier one in place.
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (!ppMediaType) return E_POINTER;
  *ppMediaType = nullptr;
  if (!mediaType_) return S_FALSE;
  *ppMediaType = CreateMediaType(mediaType_);
  return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  // The old type goes first, so after E_OUTOFMEMORY the sample carries no type at all.
  DeleteMediaType(mediaType_);
  mediaType_ = nullptr;
  if (!pMediaType) return S_OK;
  mediaType_ = CreateMediaType(pMediaType);
  return mediaType_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!(flags_ & kMediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  *pTimeStart = mediaStart_;
  *pTimeEnd = mediaEnd_;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!pTimeStart) {
    flags_ &= ~kMediaTimeValid;
    return S_OK;
  }
  // Unlike SetTime, a start needs an end here; this failure keeps the earlier media times.
  if (!pTimeEnd) return E_POINTER;
  mediaStart_ = *pTimeStart;
  mediaEnd_ = *pTimeEnd;
  flags_ |= kMediaTimeValid;
  return S_OK;
}
