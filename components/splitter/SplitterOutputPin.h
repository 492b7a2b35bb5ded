// CSplitterOutputPin: one output pin of the splitter, carrying one stream, or, on the MPEG
// splitter's audio and subtitle pins, one stream at a time out of several (IAMStreamSelect
// switches which one).
//
// The pin offers exactly one media type, the current stream's, and accepts only that one.
// It answers IMediaSeeking by forwarding to its filter, so that a downstream filter that
// passes a seek upstream reaches the splitter, and IStreamRotation with the current
// stream's display turn; a subtitle pin answers IStreamDelivery (how far its lane has
// delivered, SplitterFilter.h). Samples come from the filter's delivery
// queues (PacketSample), so the negotiated allocator is only kept to satisfy the
// connection; no buffer of it is ever taken.
//
// Streams and the lane number are written by the filter under the filter lock while
// stopped; `current_` may change while running (IAMStreamSelect) and is read by the
// reading thread, hence atomic. `delivered_` and `discontinuity_` belong to the reading
// thread.
#pragma once

#include <atomic>
#include <vector>

#include "components/splitter/StreamMediaType.h"
#include "platform/dshow/BaseOutputPin.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/StreamDelivery.h"
#include "platform/dshow/StreamRotation.h"

class CSplitterFilter;

class CSplitterOutputPin final : public CBaseOutputPin,
                                 public IMediaSeeking,
                                 public IStreamRotation,
                                 public IStreamDelivery {
 public:
  // `streams`: the container stream numbers this pin may carry, `descriptions` theirs, in
  // the same order; the first one is current.
  CSplitterOutputPin(CSplitterFilter* filter, CCritSec* lock, HRESULT* phr, std::vector<int> streams,
                     std::vector<StreamDescription> descriptions);

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBasePin::AddRef(); }
  ULONG Release() override { return CBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) override;

  // IMediaSeeking, forwarded to the filter.
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  // IStreamRotation
  HRESULT GetRotation(LONG* clockwiseDegrees) override;

  // IStreamDelivery
  HRESULT WaitDelivered(REFERENCE_TIME time, DWORD milliseconds) override;

  StreamKind Kind() const { return descriptions_.front().kind; }
  const std::vector<int>& Streams() const { return streams_; }
  const StreamDescription& Description(size_t i) const { return descriptions_[i]; }
  // The position in Streams() of the stream carried now.
  size_t Current() const { return current_; }
  // Makes Streams()[i] current; the offered type follows.
  void Select(size_t i);

  // Reading thread: the lane the filter's queues deliver this pin's samples on (-1: none,
  // the pin is not connected) and the per-run delivery state.
  int lane = -1;
  int delivered = -1;         // the stream whose samples went out last in this run
  bool discontinuity = true;  // the next sample starts after a gap (start, seek, switch)

 private:
  IMediaSeeking* FilterSeeking();

  CSplitterFilter* splitter_;
  const std::vector<int> streams_;
  const std::vector<StreamDescription> descriptions_;
  std::atomic<size_t> current_{0};
};
