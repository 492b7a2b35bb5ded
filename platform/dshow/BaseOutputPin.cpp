/*
 * Negotiates the transport and allocator with a downstream input pin, then passes samples and
 * stream events to it. CheckConnect obtains m_pInputPin, which CompleteConnect needs to fill
 * m_pAllocator through DecideAllocator. Active must commit that allocator before GetDeliveryBuffer
 * can supply samples for Deliver. Samples travel through m_pInputPin, while end of stream, flushes
 * and segments go to the peer's IPin in m_Connected.
 */
#include "platform/dshow/BaseOutputPin.h"

#include "platform/dshow/MemAllocator.h"
#include "platform/dshow/VfwErrors.h"

CBaseOutputPin::CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator) m_pAllocator->Release();
  if (m_pInputPin) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  if (FAILED(pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input))) || !input)
    return VFW_E_NO_TRANSPORT;
  // An earlier attempt may have left a transport here; it is released before the reference from
  // QueryInterface takes its place.
  if (m_pInputPin) m_pInputPin->Release();
  m_pInputPin = input;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
  if (!m_pInputPin) return VFW_E_NO_TRANSPORT;
  return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc) {
  ALLOCATOR_PROPERTIES request{};
  // The result is ignored because stating requirements is optional: CBaseInputPin answers
  // E_NOTIMPL and leaves the request zeroed. The next line then raises the alignment from 0 to 1.
  pPin->GetAllocatorRequirements(&request);
  if (request.cbAlign <= 0) request.cbAlign = 1;

  IMemAllocator* allocator = nullptr;
  HRESULT hr = pPin->GetAllocator(&allocator);
  if (SUCCEEDED(hr) && allocator) {
    // Sizes are set before NotifyAllocator, so the receiver is told only of an allocator that is
    // already configured.
    hr = DecideBufferSize(allocator, &request);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(allocator, FALSE);
    if (SUCCEEDED(hr)) {
      // The local reference moves into *pAlloc, so the success path does not release it.
      if (*pAlloc) (*pAlloc)->Release();
      *pAlloc = allocator;
      return S_OK;
    }
    allocator->Release();
    allocator = nullptr;
  }

  // Reached when the receiver offers no allocator or the offered one was turned down. A failure
  // from here on fails the connection.
  hr = InitAllocator(&allocator);
  if (FAILED(hr)) return hr;
  hr = DecideBufferSize(allocator, &request);
  if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(allocator, FALSE);
  if (FAILED(hr)) {
    allocator->Release();
    return hr;
  }
  if (*pAlloc) (*pAlloc)->Release();
  *pAlloc = allocator;
  return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
  *ppAlloc = NewMemAllocator();
  return *ppAlloc ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    // Decommitted before the release, because the receiver may hold its own reference and keep the
    // allocator alive.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::Active() {
  // Without an allocator the filter's Pause fails, since it returns the first error from Active.
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                          DWORD dwFlags) {
  if (!ppSample) return E_POINTER;
  *ppSample = nullptr;
  // Read without the filter lock, as GetBuffer may wait for a free sample and Stop needs that lock
  // to decommit and wake it. The pointer holds because pins disconnect only while stopped.
  IMemAllocator* allocator = m_pAllocator;
  if (!allocator) return VFW_E_NO_ALLOCATOR;
  return allocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  IMemInputPin* input = m_pInputPin;
  if (!input) return VFW_E_NOT_CONNECTED;
  // The receiver's answer is passed back unchanged; S_FALSE from a flushing CBaseInputPin tells
  // the producer to stop sending.
  return input->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  // Sent on the calling thread, so it reaches the peer after the samples that thread has already
  // delivered.
  IPin* peer = m_Connected;
  if (!peer) return VFW_E_NOT_CONNECTED;
  return peer->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  IPin* peer = m_Connected;
  if (!peer) return VFW_E_NOT_CONNECTED;
  return peer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  IPin* peer = m_Connected;
  if (!peer) return VFW_E_NOT_CONNECTED;
  return peer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  IPin* peer = m_Connected;
  if (!peer) return VFW_E_NOT_CONNECTED;
  return peer->NewSegment(tStart, tStop, dRate);
}
