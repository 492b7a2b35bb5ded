/*
 * Processes samples in place where both connections share an allocator and falls back to copying
 * where they do not. The input pin hands upstream the allocator of a connected output, and the
 * output pin offers downstream the one the input already uses. Receive compares the two for each
 * sample and transforms either the incoming sample or a copy of it. Both pins check types with
 * CheckInputType, since one type flows through the filter.
 */
#include "platform/dshow/TransInPlaceFilter.h"

#include <cstring>
#include <new>

#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VfwErrors.h"

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCWSTR objectName, CTransInPlaceFilter* filter, HRESULT* phr,
                                             LPCWSTR pinName)
    : CTransformInputPin(objectName, filter, phr, pinName), m_pTIPFilter(filter) {}

HRESULT CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock hold(m_pLock);
  CTransformOutputPin* out = m_pTIPFilter->m_pOutput;
  if (out && out->IsConnected() && out->PeekAllocator()) {
    *ppAllocator = out->PeekAllocator();
    (*ppAllocator)->AddRef();
    return S_OK;
  }
  return CTransformInputPin::GetAllocator(ppAllocator);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  CTransformOutputPin* out = m_pTIPFilter->m_pOutput;
  if (out && out->IsConnected()) {
    // The same type flows on both sides: the downstream pin must take it too.
    IPin* peer = out->GetConnected();
    // A refusal may come back as S_FALSE, which is a success code, so anything but S_OK is turned
    // into an error.
    return peer->QueryAccept(pmt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCWSTR objectName, CTransInPlaceFilter* filter, HRESULT* phr,
                                               LPCWSTR pinName)
    : CTransformOutputPin(objectName, filter, phr, pinName), m_pTIPFilter(filter) {}

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc) {
  CTransformInputPin* in = m_pTIPFilter->m_pInput;
  IMemAllocator* upstream = in ? in->PeekAllocator() : nullptr;
  // A filter that writes to samples cannot pass on a read-only allocator. In that case, or when
  // downstream refuses the allocator, the base class negotiates another and Receive copies.
  if (upstream && !(in->IsReadOnly() && m_pTIPFilter->m_bModifiesData)) {
    if (SUCCEEDED(pPin->NotifyAllocator(upstream, in->IsReadOnly()))) {
      // AddRef comes before the Release so the allocator survives if *pAlloc already holds the
      // same one.
      upstream->AddRef();
      if (*pAlloc) (*pAlloc)->Release();
      *pAlloc = upstream;
      return S_OK;
    }
  }
  return CTransformOutputPin::DecideAllocator(pPin, pAlloc);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt) {
  CTransformInputPin* in = m_pTIPFilter->m_pInput;
  if (!in->IsConnected()) return E_INVALIDARG;
  return m_pTIPFilter->CheckInputType(pmt);
}

CTransInPlaceFilter::CTransInPlaceFilter(LPCWSTR name, IUnknown* outer, REFCLSID clsid, HRESULT*, bool bModifiesData)
    : CTransformFilter(name, outer, clsid), m_bModifiesData(bModifiesData) {}

bool CTransInPlaceFilter::CreatePins() {
  HRESULT hr = S_OK;
  if (!m_pInput) m_pInput = new (std::nothrow) CTransInPlaceInputPin(u"TransInPlace input pin", this, &hr, u"Input");
  if (!m_pOutput)
    m_pOutput = new (std::nothrow) CTransInPlaceOutputPin(u"TransInPlace output pin", this, &hr, u"Output");
  return m_pInput && m_pOutput;
}

HRESULT CTransInPlaceOutputPin::GetMediaType(int position, CMediaType* pMediaType) {
  if (position < 0) return E_INVALIDARG;
  CTransformInputPin* in = m_pTIPFilter->m_pInput;
  if (!in->IsConnected()) return E_UNEXPECTED;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = in->CurrentMediaType();
  return S_OK;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  // A copying connection: buffers like the input's, at least what downstream asked for.
  ALLOCATOR_PROPERTIES request = *pProp;
  IMemAllocator* upstream = m_pInput->PeekAllocator();
  ALLOCATOR_PROPERTIES in{};
  if (upstream && SUCCEEDED(upstream->GetProperties(&in))) {
    // Takes the larger of each value: downstream asking for 1 buffer of 4096 and an input with 4
    // of 2048 give 4 of 4096.
    if (in.cBuffers > request.cBuffers) request.cBuffers = in.cBuffers;
    if (in.cbBuffer > request.cbBuffer) request.cbBuffer = in.cbBuffer;
  }
  if (request.cBuffers <= 0) request.cBuffers = 1;
  if (request.cbBuffer <= 0) request.cbBuffer = 1;
  if (request.cbAlign <= 0) request.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties can succeed with smaller buffers than requested, which might not hold a copied
  // sample, so that counts as failure.
  return actual.cbBuffer < request.cbBuffer ? E_FAIL : S_OK;
}

bool CTransInPlaceFilter::UsesOneAllocator() const {
  // The first test matters: two missing allocators would otherwise compare equal.
  return m_pInput->PeekAllocator() && m_pInput->PeekAllocator() == m_pOutput->PeekAllocator();
}

HRESULT CTransInPlaceFilter::Copy(IMediaSample* source, IMediaSample** copy) {
  *copy = nullptr;
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(source, &out);
  if (FAILED(hr)) return hr;
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  source->GetPointer(&from);
  out->GetPointer(&to);
  LONG length = source->GetActualDataLength();
  // Checked before the memcpy; the output buffer is released here because the caller receives no
  // sample on failure.
  if (length > out->GetSize()) {
    out->Release();
    return VFW_E_BUFFER_OVERFLOW;
  }
  std::memcpy(to, from, size_t(length));
  out->SetActualDataLength(length);
  AM_MEDIA_TYPE* type = nullptr;
  // InitializeOutputSample does not carry over a media type attached to the sample, so it is done
  // here. The returned type is a copy this method must delete.
  if (source->GetMediaType(&type) == S_OK) {
    out->SetMediaType(type);
    DeleteMediaType(type);
  }
  *copy = out;
  return S_OK;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
  IMediaSample* sample = pSample;
  bool copied = !UsesOneAllocator() || (m_bModifiesData && m_pInput->IsReadOnly());
  if (copied) {
    HRESULT hr = Copy(pSample, &sample);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = Transform(sample);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(sample);
  } else if (hr == S_FALSE) {
    // A dropped sample is reported as S_OK, because S_FALSE would tell upstream to stop sending.
    hr = S_OK;
  } else {
    NotifyStreamError(m_pInput, "Transform", hr);
  }
  // Only the copy carries a reference owned here; pSample belongs to the caller.
  if (copied) sample->Release();
  return hr;
}
