/*
 * Transform notes each timed sample's start under probeLock_, and GetLastSampleTime copies it out
 * under the same lock, so streaming and polling can run on different threads.
 */
#include "probe/CTempra.h"

#include <new>

#include "platform/dshow/VfwErrors.h"

CUnknown* CTempra::CreateInstance(IUnknown* outer, HRESULT* phr) {
  CTempra* filter = new (std::nothrow) CTempra(outer, phr);
  // *phr is written just when allocation fails, so an error stored by the base constructor
  // survives.
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CTempra::CTempra(IUnknown* outer, HRESULT* phr) : CTransInPlaceFilter(nullptr, outer, CLSID_Tempra, phr, true) {}

HRESULT CTempra::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ITempra) return GetInterface(static_cast<ITempra*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTempra::CheckInputType(const CMediaType*) { return S_OK; }

HRESULT CTempra::CheckTransform(const CMediaType*, const CMediaType*) { return S_OK; }

HRESULT CTempra::Transform(IMediaSample* sample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT hr = sample->GetTime(&start, &stop);
  // VFW_S_NO_STOP_TIME still means a valid start. A sample without times keeps the previous value.
  if (hr == S_OK || hr == VFW_S_NO_STOP_TIME) {
    CAutoLock hold(&probeLock_);
    lastSampleTime_ = start;
  }
  // S_OK even when GetTime fails: a sample without times must still be delivered.
  return S_OK;
}

HRESULT CTempra::GetLastSampleTime(REFERENCE_TIME* time) {
  if (!time) return E_UNEXPECTED;
  CAutoLock hold(&probeLock_);
  *time = lastSampleTime_;
  return S_OK;
}

HRESULT CTempra::Reserved(void*) { return E_FAIL; }
