/*
 * Presents a libavformat packet as a media sample without copying its payload, except in
 * ThreadSanitizer builds. Fill takes over a packet and resets the sample's properties, the setters
 * then describe it, and downstream reads it through the getters. The last Release hands the object
 * to its recycler instead of deleting it, so one sample can carry many packets in turn.
 */
#include "components/splitter/PacketSample.h"

#include <new>

#include "components/splitter/PacketSampleRecycler.h"

#include "platform/dshow/VfwErrors.h"

#include <cstring>

extern "C" {
#include <libavcodec/defs.h>
#include <libavcodec/packet.h>
#include <libavutil/buffer.h>
}

PacketSample::PacketSample(PacketSampleRecycler* recycler) : recycler_(recycler), packet_(av_packet_alloc()) {}

PacketSample::~PacketSample() { av_packet_free(&packet_); }

PacketSample* PacketSample::Create(PacketSampleRecycler* recycler) {
  auto* sample = new (std::nothrow) PacketSample(recycler);
  // The constructor cannot report a failed packet allocation, so it is checked here and the caller
  // gets null for either failure.
  if (sample && !sample->packet_) {
    delete sample;
    return nullptr;
  }
  return sample;
}

ULONG PacketSample::Release() {
  const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The recycler may reuse the object as soon as it has it, so the result comes from the local
  // count and no member is touched afterwards.
  if (left == 0) recycler_->Keep(this);
  return left;
}

void PacketSample::Empty() {
  av_packet_unref(packet_);
  // Resetting the type releases its format block; samples without a type change skip that work.
  if (typeChanged_) type_ = CMediaType();
}

#if defined(__SANITIZE_THREAD__)
// Replaces the packet's shared buffer with a private copy, followed by the zeroed padding that
// libavcodec's readers expect. The old reference is dropped after the copy, since data points into
// it.
bool PacketSample::OwnPayload() {
  if (!packet_->buf || packet_->size <= 0) return true;
  AVBufferRef* own = av_buffer_alloc(size_t(packet_->size) + AV_INPUT_BUFFER_PADDING_SIZE);
  if (!own) return false;
  std::memcpy(own->data, packet_->data, size_t(packet_->size));
  std::memset(own->data + packet_->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  av_buffer_unref(&packet_->buf);
  packet_->buf = own;
  packet_->data = own->data;
  return true;
}
#endif

bool PacketSample::Fill(AVPacket* packet) {
  av_packet_unref(packet_);  // empty already unless the recycler freed it elsewhere
  // Moves the reference and leaves the caller's packet blank, also when Fill then returns false.
  av_packet_move_ref(packet_, packet);
  timed_ = stopTimed_ = false;
  start_ = stop_ = 0;
  sync_ = preroll_ = discontinuity_ = typeChanged_ = false;
#if defined(__SANITIZE_THREAD__)
  if (!OwnPayload()) return false;
#endif
  actual_ = packet_->size;
  return true;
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
  // A sample without a stop time reports one unit of length: start 400000 gives stop 400001, and
  // the return code tells the caller that the stop is made up.
  if (!stopTimed_) {
    *pTimeEnd = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *pTimeEnd = stop_;
  return S_OK;
}

HRESULT PacketSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  timed_ = pTimeStart != nullptr;
  // A stop time counts only along with a start; a null start clears both.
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
  // The length can shrink within the packet but not outgrow it: for 1000 bytes, 0 to 1000 are
  // accepted.
  if (length < 0 || length > packet_->size) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

HRESULT PacketSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (!ppMediaType) return E_POINTER;
  *ppMediaType = nullptr;
  // S_FALSE with a null pointer means the type is unchanged; otherwise the caller receives its own
  // copy to free.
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
