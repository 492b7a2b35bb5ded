/*
 * Joins an input pin and an output pin to one filter that carries samples between them. The pins
 * forward connection, type and stream events to the filter's overridable methods as well as to the
 * base pin. A sample goes from the input pin's Receive to the filter's Receive, which takes an
 * output buffer, calls Transform and delivers the result. End of stream, flushes and new segments
 * take the same way downstream. The input has to be connected before the output, whose types are
 * judged against the input's.
 */
#include "platform/dshow/TransformFilter.h"

#include <cstring>
#include <new>

#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VfwErrors.h"

CTransformInputPin::CTransformInputPin(LPCWSTR objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CBaseInputPin(objectName, filter, &filter->m_csFilter, phr, pinName), m_pTransformFilter(filter) {}

HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
  // The filter's answer is ignored, so it can clean up but cannot prevent the disconnection.
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  // When the output is connected already, the new input type must suit its type.
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (out && out->IsConnected()) return m_pTransformFilter->CheckTransform(pmt, &out->CurrentMediaType());
  return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* pmt) {
  // The base pin takes the type first; the filter hears only of a type the pin has accepted.
  HRESULT hr = CBaseInputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

HRESULT CTransformInputPin::Receive(IMediaSample* pSample) {
  CAutoLock hold(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // Anything but S_OK from the base pin, S_FALSE included, keeps the sample from the filter and
  // goes back upstream.
  if (hr != S_OK) return hr;
  return m_pTransformFilter->Receive(pSample);
}

HRESULT CTransformInputPin::EndOfStream() {
  // The receive lock makes the end of stream wait for a sample still in progress, so it cannot
  // overtake that sample.
  CAutoLock hold(&m_pTransformFilter->m_csReceive);
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pTransformFilter->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush() {
  // Takes the filter lock and not m_csReceive: a Receive blocked downstream may hold the latter,
  // and this flush is what frees it. Waiting for that lock would deadlock.
  CAutoLock hold(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The input pin starts flushing first, so it refuses new samples before downstream is told.
  HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  CAutoLock hold(&m_pTransformFilter->m_csFilter);
  if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse order of BeginFlush: downstream leaves the flush before the input pin accepts
  // samples again.
  HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

CTransformOutputPin::CTransformOutputPin(LPCWSTR objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, &filter->m_csFilter, phr, pinName), m_pTransformFilter(filter) {}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
  // The output type depends on the input type: connect the input first.
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  if (!in->IsConnected()) return E_INVALIDARG;
  return m_pTransformFilter->CheckTransform(&in->CurrentMediaType(), pmt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* pMediaType) {
  if (!m_pTransformFilter->m_pInput->IsConnected()) return E_UNEXPECTED;
  return m_pTransformFilter->GetMediaType(position, pMediaType);
}

CTransformFilter::CTransformFilter(LPCWSTR name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

bool CTransformFilter::CreatePins() {
  HRESULT hr = S_OK;
  // A pin that already exists is kept, so repeated calls are harmless and a call after a failed
  // allocation creates only the missing pin.
  if (!m_pInput) m_pInput = new (std::nothrow) CTransformInputPin(u"Transform input pin", this, &hr, u"XForm In");
  if (!m_pOutput) m_pOutput = new (std::nothrow) CTransformOutputPin(u"Transform output pin", this, &hr, u"XForm Out");
  return m_pInput && m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n) {
  if (!CreatePins()) return nullptr;
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  CreatePins();
  return CBaseFilter::FindPin(Id, ppPin);
}

HRESULT CTransformFilter::Stop() {
  CAutoLock holdFilter(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // With a side unconnected, Pause never called StartStreaming, so there is no streaming to stop
  // and only the state is reset.
  if (!CreatePins() || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = false;
    return S_OK;
  }
  m_pInput->Inactive();
  CAutoLock holdReceive(&m_csReceive);  // waits for a Receive in progress
  m_pOutput->Inactive();
  // Runs with both locks held, so no Transform is in progress. If it fails, m_State keeps its old
  // value and a later Stop tries again.
  HRESULT hr = StopStreaming();
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = false;
  }
  return hr;
}

HRESULT CTransformFilter::Pause() {
  CAutoLock hold(&m_csFilter);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) return S_OK;
  if (!CreatePins()) return E_OUTOFMEMORY;
  if (!m_pInput->IsConnected()) {
    // Nothing will arrive: tell downstream at once.
    if (m_pOutput->IsConnected() && !m_bEOSDelivered) {
      // Sent once: m_bEOSDelivered blocks a repeat until the filter stops or a flush ends.
      m_pOutput->DeliverEndOfStream();
      m_bEOSDelivered = true;
    }
    m_State = State_Paused;
    return S_OK;
  }
  if (!m_pOutput->IsConnected()) {
    m_State = State_Paused;
    return S_OK;
  }
  // Only the step from stopped starts streaming; pausing a running filter goes straight to the
  // base class. StartStreaming comes before the base Pause, which activates the pins, so the
  // filter is ready for the first sample.
  if (m_State == State_Stopped) {
    CAutoLock holdReceive(&m_csReceive);
    hr = StartStreaming();
  }
  if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  return hr;
}

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
  *ppOutSample = nullptr;
  IMediaSample* out = nullptr;
  // May block until downstream frees a buffer, and fails once the allocator is decommitted, which
  // is how a waiting thread gets out during Stop.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  REFERENCE_TIME start = 0, stop = 0;
  // A sample may have both times, only a start, or none; with none, no time is set on the output.
  HRESULT timeHr = pSample->GetTime(&start, &stop);
  if (timeHr == S_OK)
    out->SetTime(&start, &stop);
  else if (timeHr == VFW_S_NO_STOP_TIME)
    out->SetTime(&start, nullptr);
  LONGLONG mstart = 0, mstop = 0;
  if (pSample->GetMediaTime(&mstart, &mstop) == S_OK) out->SetMediaTime(&mstart, &mstop);
  // The comparison turns an HRESULT into a flag. S_OK is 0 and S_FALSE is 1, so passing the result
  // directly would invert it.
  out->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
  out->SetPreroll(pSample->IsPreroll() == S_OK);
  out->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK);
  *ppOutSample = out;
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(pSample, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(pSample, out);
  if (hr == S_OK) {
    hr = DeliverTransformed(out);
  } else if (hr == S_FALSE) {
    hr = S_OK;  // dropped on purpose
  } else {
    // The error is both announced to the graph and returned upstream, so the source learns of it
    // too.
    NotifyStreamError(m_pInput, "Transform", hr);
  }
  // Drops this method's own reference on each outcome; a receiver that keeps the sample needs a
  // reference of its own.
  out->Release();
  return hr;
}

HRESULT CTransformFilter::EndOfStream() {
  if (!m_pOutput->IsConnected()) return S_OK;
  m_bEOSDelivered = true;
  return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
  if (!m_pOutput->IsConnected()) return S_OK;
  return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
  // Cleared even when the output is unconnected, so that after the flush a new end of stream can
  // be sent.
  m_bEOSDelivered = false;
  if (!m_pOutput->IsConnected()) return S_OK;
  return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (!m_pOutput->IsConnected()) return S_OK;
  return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}
