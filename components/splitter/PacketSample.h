// PacketSample: an IMediaSample that owns one demuxed AVPacket (its payload is the
// packet's reference-counted buffer, never copied).
//
// The splitter delivers these instead of buffers of a negotiated allocator: a queued
// packet then never waits for a free allocator buffer, so only the splitter's own queue
// limits decide when the reading thread waits (see DeliveryQueues.h). Downstream may keep
// a sample past Receive with AddRef, as with any sample; the last Release frees the packet,
// and since no pool waits for it, the sample says so (IFreeStandingSample): a mux then
// queues the packet itself instead of a copy.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/dshow/FreeStandingSample.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/SampleInterfaces.h"

struct AVPacket;

class PacketSample final : public ComObject<IMediaSample, IFreeStandingSample> {
 public:
  // Takes over the packet's reference (`packet` is left empty); null when out of memory.
  static ComPtr<PacketSample> Take(AVPacket* packet);
  PacketSample();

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

 private:
  ~PacketSample() override;
#if defined(__SANITIZE_THREAD__)
  // Demuxers (MPEG-TS) take packet buffers from pools and refill one as soon as its last
  // reference goes. libavutil orders that after every reader with atomic reference counts
  // the uninstrumented library hides from ThreadSanitizer, which then reports a race
  // between a decoder reading a sample and the demuxer refilling its buffer. Under
  // ThreadSanitizer a sample therefore carries a copy and the pooled buffer goes back on
  // the reading thread. False when out of memory.
  bool OwnPayload();
#endif

  AVPacket* packet_;
  LONG actual_ = 0;
  bool timed_ = false;
  bool stopTimed_ = false;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME stop_ = 0;
  bool sync_ = false;
  bool preroll_ = false;
  bool discontinuity_ = false;
  bool typeChanged_ = false;
  CMediaType type_;
};
