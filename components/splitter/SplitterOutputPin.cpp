/*
 * Presents the descriptions made for the container's streams as one DirectShow output pin. Type
 * negotiation, rotation and the switch between streams all go through one index, `current_`, so
 * they follow Select together, while the pin's kind stays that of its first description. Seeking
 * calls and delivery waits are handed to the filter, which owns the positions and the queues; this
 * code keeps no copy of either.
 */
#include "components/splitter/SplitterOutputPin.h"

#include <algorithm>

#include "components/splitter/SplitterFilter.h"
#include "platform/dshow/VfwErrors.h"

// Both lists must be non-empty and equally long, since one index serves both. The base class is
// constructed before the members, so `descriptions.front()` is read while the vector is still
// whole; the move into `descriptions_` comes later.
CSplitterOutputPin::CSplitterOutputPin(CSplitterFilter* filter, CCritSec* lock, HRESULT* phr, std::vector<int> streams,
                                       std::vector<StreamDescription> descriptions)
    : CBaseOutputPin(u"splitter output", filter, lock, phr, descriptions.front().name.c_str()),
      splitter_(filter),
      streams_(std::move(streams)),
      descriptions_(std::move(descriptions)) {}

HRESULT CSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  // An interface is offered only where the kind makes it meaningful, so a downstream filter can
  // learn from a failed query that there is no rotation, or no subtitle lane, to ask about.
  if (riid == IID_IStreamRotation && Kind() == StreamKind::Video)
    return GetInterface(static_cast<IStreamRotation*>(this), ppv);
  if (riid == IID_IStreamDelivery && Kind() == StreamKind::Subtitle)
    return GetInterface(static_cast<IStreamDelivery*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSplitterOutputPin::GetRotation(LONG* clockwiseDegrees) {
  if (!clockwiseDegrees) return E_POINTER;
  *clockwiseDegrees = descriptions_[current_].rotation;
  return S_OK;
}

HRESULT CSplitterOutputPin::WaitDelivered(REFERENCE_TIME time, DWORD milliseconds) {
  // The lane number narrows the filter's wait to this pin's own queue; without it the filter could
  // not tell which pin is asking.
  return splitter_->WaitDelivered(lane, time, milliseconds);
}

void CSplitterOutputPin::Select(size_t i) {
  // An index out of range, or the one already current, changes nothing and leaves the type version
  // alone.
  if (i >= streams_.size() || i == current_) return;
  current_ = i;
  // Raised after the index has changed: media type enumerators handed out earlier compare versions
  // and find that their list is out of date.
  IncrementTypeVersion();
}

HRESULT CSplitterOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  return descriptions_[current_].type == *pmt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSplitterOutputPin::GetMediaType(int position, CMediaType* pmt) {
  // Position 0 is the single type on offer, so 1 and above end the enumeration while a negative
  // position is a caller's error.
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *pmt = descriptions_[current_].type;
  return S_OK;
}

HRESULT CSplitterOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) {
  // Samples are PacketSamples, never buffers of this allocator; it only has to exist. What
  // downstream asks for is granted, so that a filter that shares it further still works.
  ALLOCATOR_PROPERTIES want = *request;
  // Raises only what is too small: a request of 0 buffers, 0 bytes and alignment 0 becomes 1, 4096
  // and 1, while 8 buffers of 65536 bytes stay as they are.
  want.cBuffers = std::max<LONG>(want.cBuffers, 1);
  want.cbBuffer = std::max<LONG>(want.cbBuffer, 4096);
  want.cbAlign = std::max<LONG>(want.cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(&want, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant other values than asked, so count and size are
  // compared again; more than asked is fine.
  return actual.cBuffers >= want.cBuffers && actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

// The pointer is not counted and must not be released here. Every output pin of a filter gets the
// same object, so a position set through one pin is seen through the others.
IMediaSeeking* CSplitterOutputPin::FilterSeeking() { return splitter_->Seeking(); }

HRESULT CSplitterOutputPin::GetCapabilities(DWORD* p) { return FilterSeeking()->GetCapabilities(p); }
HRESULT CSplitterOutputPin::CheckCapabilities(DWORD* p) { return FilterSeeking()->CheckCapabilities(p); }
HRESULT CSplitterOutputPin::IsFormatSupported(const GUID* f) { return FilterSeeking()->IsFormatSupported(f); }
HRESULT CSplitterOutputPin::QueryPreferredFormat(GUID* f) { return FilterSeeking()->QueryPreferredFormat(f); }
HRESULT CSplitterOutputPin::GetTimeFormat(GUID* f) { return FilterSeeking()->GetTimeFormat(f); }
HRESULT CSplitterOutputPin::IsUsingTimeFormat(const GUID* f) { return FilterSeeking()->IsUsingTimeFormat(f); }
HRESULT CSplitterOutputPin::SetTimeFormat(const GUID* f) { return FilterSeeking()->SetTimeFormat(f); }
HRESULT CSplitterOutputPin::GetDuration(LONGLONG* d) { return FilterSeeking()->GetDuration(d); }
HRESULT CSplitterOutputPin::GetStopPosition(LONGLONG* s) { return FilterSeeking()->GetStopPosition(s); }
HRESULT CSplitterOutputPin::GetCurrentPosition(LONGLONG* c) { return FilterSeeking()->GetCurrentPosition(c); }
HRESULT CSplitterOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                              const GUID* pSourceFormat) {
  return FilterSeeking()->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
}
HRESULT CSplitterOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  return FilterSeeking()->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}
HRESULT CSplitterOutputPin::GetPositions(LONGLONG* c, LONGLONG* s) { return FilterSeeking()->GetPositions(c, s); }
HRESULT CSplitterOutputPin::GetAvailable(LONGLONG* e, LONGLONG* l) { return FilterSeeking()->GetAvailable(e, l); }
HRESULT CSplitterOutputPin::SetRate(double r) { return FilterSeeking()->SetRate(r); }
HRESULT CSplitterOutputPin::GetRate(double* r) { return FilterSeeking()->GetRate(r); }
HRESULT CSplitterOutputPin::GetPreroll(LONGLONG* p) { return FilterSeeking()->GetPreroll(p); }
