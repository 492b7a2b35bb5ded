// PacketSample: an IMediaSample that owns one demuxed AVPacket (its payload is the
// packet's reference-counted buffer, never copied). Samples are made and reused by a
// PacketSampleRecycler on the reading thread.
//
// The splitter delivers these instead of buffers of a negotiated allocator: a queued
// packet then never waits for a free allocator buffer, so only the splitter's own queue
// limits decide when the reading thread waits (see DeliveryQueues.h). Downstream may keep
// a sample past Receive with AddRef, as with any sample; the last Release frees the packet,
// and since no pool waits for it, the sample says so (IFreeStandingSample): a mux then
// queues the packet itself instead of a copy.
#pragma once

#include <atomic>

#include "platform/com/ComObject.h"
#include "platform/dshow/FreeStandingSample.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/SampleInterfaces.h"

struct AVPacket;

class PacketSampleRecycler;

class PacketSample final : public ComObject<IMediaSample, IFreeStandingSample> {
 public:
  // The last Release hands the sample back to its recycler (which reuses it) instead of
  // deleting it; ComObject's own count is unused.
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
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

 private:
  friend class PacketSampleRecycler;  // makes, fills, empties and destroys samples

  explicit PacketSample(PacketSampleRecycler* recycler);
  ~PacketSample() override;
  // A new sample of `recycler` with no reference yet; null when out of memory.
  static PacketSample* Create(PacketSampleRecycler* recycler);
  // Takes over the packet's reference (`packet` is left empty) with fresh properties.
  // False when out of memory (ThreadSanitizer builds only).
  bool Fill(AVPacket* packet);
  // Lets go of the payload and a changed media type (the object is kept).
  void Empty();
  void Destroy() { delete this; }

#if defined(__SANITIZE_THREAD__)
  // Demuxers (MPEG-TS) take packet buffers from pools and refill one as soon as its last
  // reference goes. libavutil orders that after every reader with atomic reference counts
  // the uninstrumented library hides from ThreadSanitizer, which then reports a race
  // between a decoder reading a sample and the demuxer refilling its buffer. Under
  // ThreadSanitizer a sample therefore carries a copy and the pooled buffer goes back on
  // the reading thread. False when out of memory.
  bool OwnPayload();
#endif

  PacketSampleRecycler* const recycler_;  // not counted: each sample out holds a use of it
  PacketSample* nextReturned_ = nullptr;  // the recycler's stack of returned samples
  std::atomic<ULONG> refs_{0};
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
