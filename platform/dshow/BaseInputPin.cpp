/*
 * Receives samples from an upstream pin and guards the stream against stopped, flushing and failed
 * states. While connecting, GetAllocator and NotifyAllocator settle which allocator m_pAllocator
 * holds; Inactive later decommits it. During streaming, Receive consults CheckStreaming first,
 * then handles a type change carried by the sample. The flushing and error flags link the control
 * calls to the streaming thread, and Active, Inactive and EndFlush reset them.
 */
#include "platform/dshow/BaseInputPin.h"

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/dshow/VfwErrors.h"

CBaseInputPin::CBaseInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemInputPin) {
    if (!ppv) return E_POINTER;
    *ppv = static_cast<IMemInputPin*>(this);
    AddRef();
    return S_OK;
  }
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (!m_pAllocator) {
    m_pAllocator = NewMemAllocator();
    if (!m_pAllocator) return E_OUTOFMEMORY;
  }
  // The pin keeps the reference from creation, and the caller gets one of its own to release.
  m_pAllocator->AddRef();
  *ppAllocator = m_pAllocator;
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (!pAllocator) return E_POINTER;
  CAutoLock hold(m_pLock);
  // Upstream often hands back the allocator it got from GetAllocator, so it is counted before the
  // old pointer is released.
  pAllocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = pAllocator;
  m_bReadOnly = bReadOnly != FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT CBaseInputPin::CheckStreaming() {
  if (IsStopped()) return VFW_E_WRONG_STATE;
  // S_FALSE is a success code, so callers must compare with S_OK; a SUCCEEDED test would let
  // samples through during a flush.
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* changed = nullptr;
  if (pSample->GetMediaType(&changed) == S_OK && changed) {
    CMediaType type(*changed);
    DeleteMediaType(changed);
    hr = CheckMediaType(&type);
    if (hr != S_OK) {
      // Set before the end of stream and the abort go out, so later samples are refused with
      // VFW_E_RUNTIME_ERROR until a flush ends or the filter changes state.
      m_bRunTimeError = true;
      EndOfStream();
      m_pFilter->NotifyStreamError(this, "CheckMediaType of a sample's new type", VFW_E_TYPE_NOT_ACCEPTED);
      return VFW_E_INVALIDMEDIATYPE;
    }
    SetMediaType(&type);
  }
  return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
  if (!pSamples || !nSamplesProcessed) return E_POINTER;
  *nSamplesProcessed = 0;
  HRESULT hr = S_OK;
  // The count covers accepted samples only: if the third of five is refused, it stays at 2 and the
  // third's result is returned.
  while (*nSamplesProcessed < nSamples) {
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT CBaseInputPin::BeginFlush() {
  CAutoLock hold(m_pLock);
  m_bFlushing = true;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  CAutoLock hold(m_pLock);
  m_bFlushing = false;
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBaseInputPin::Active() {
  m_bRunTimeError = false;
  m_bFlushing = false;
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = false;
  m_bFlushing = false;
  // CBaseFilter::Stop records this failure but carries on with its other pins.
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// Also runs after failed connection attempts, when there may be no allocator yet; clearing the
// pointer makes a repeated call harmless.
HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}
