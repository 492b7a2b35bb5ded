#include "components/splitter/PacketSample.h"

#include "platform/dshow/VfwErrors.h"

extern "C" {
#include <libavcodec/packet.h>
}

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);

namespace {
char releasedBuffers;  // the synchronisation object: only its address matters
}

void PacketSample::AcquireReleasedBuffers() { __tsan_acquire(&releasedBuffers); }
#else
void PacketSample::AcquireReleasedBuffers() {}
#endif

PacketSample::PacketSample() : packet_(av_packet_alloc()) {}

PacketSample::~PacketSample() {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(&releasedBuffers);
#endif
  av_packet_free(&packet_);
}

ComPtr<PacketSample> PacketSample::Take(AVPacket* packet) {
  ComPtr<PacketSample> sample = MakeComObject<PacketSample>();
  if (!sample || !sample->packet_) return {};
  av_packet_move_ref(sample->packet_, packet);
  sample->actual_ = sample->packet_->size;
  return sample;
}

HRESULT PacketSample::GetPointer(BYTE** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = packet_->data;
  return S_OK;
}

LONG PacketSample::GetSize() { return packet_->size; }

HRESULT PacketSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!timed_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = start_;
  if (!stopTimed_) {
    *pTimeEnd = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *pTimeEnd = stop_;
  return S_OK;
}

HRESULT PacketSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  timed_ = pTimeStart != nullptr;
  stopTimed_ = timed_ && pTimeEnd != nullptr;
  if (timed_) start_ = *pTimeStart;
  if (stopTimed_) stop_ = *pTimeEnd;
  return S_OK;
}

HRESULT PacketSample::IsSyncPoint() { return sync_ ? S_OK : S_FALSE; }
HRESULT PacketSample::SetSyncPoint(BOOL bIsSyncPoint) {
  sync_ = bIsSyncPoint != FALSE;
  return S_OK;
}
HRESULT PacketSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
HRESULT PacketSample::SetPreroll(BOOL bIsPreroll) {
  preroll_ = bIsPreroll != FALSE;
  return S_OK;
}
LONG PacketSample::GetActualDataLength() { return actual_; }
HRESULT PacketSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > packet_->size) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

HRESULT PacketSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (!ppMediaType) return E_POINTER;
  *ppMediaType = nullptr;
  if (!typeChanged_) return S_FALSE;
  *ppMediaType = CreateMediaType(&type_);
  return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT PacketSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  typeChanged_ = pMediaType != nullptr;
  if (pMediaType) type_ = *pMediaType;
  return S_OK;
}

HRESULT PacketSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
HRESULT PacketSample::SetDiscontinuity(BOOL bDiscontinuity) {
  discontinuity_ = bDiscontinuity != FALSE;
  return S_OK;
}
HRESULT PacketSample::GetMediaTime(LONGLONG*, LONGLONG*) { return VFW_E_MEDIA_TIME_NOT_SET; }
HRESULT PacketSample::SetMediaTime(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
