/*
 * Forwards the base output pin's connection callbacks to the filter, which offers types by
 * position, checks a proposed type and sizes the allocator's buffers; this class stores none of
 * the results.
 */
#include "mux/filter/CORXMuxOPin.h"

#include "mux/filter/CORXMuxFilter.h"

CORXMuxOPin::CORXMuxOPin(CORXMuxFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(u"ORX Mux Output Pin", filter, lock, phr, u"ORX Stream"), muxFilter_(filter) {}

HRESULT CORXMuxOPin::CheckMediaType(const CMediaType* type) { return muxFilter_->CheckOutputType(type); }

HRESULT CORXMuxOPin::GetMediaType(int position, CMediaType* type) { return muxFilter_->GetOutputType(position, type); }

HRESULT CORXMuxOPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return muxFilter_->DecideOutputBufferSize(allocator, request);
}
