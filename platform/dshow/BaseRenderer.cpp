/*
 * Renders the samples that arrive at one input pin at their due time and reports completion after
 * the last one. Pin calls mostly pass the base pin's checks and then go to the renderer, where
 * Receive sleeps in WaitForRenderTime before DoRenderSample. State changes come from the
 * application side; they store m_runState first and then call Wake, so the streaming thread finds
 * the new state when it looks again. The end of stream flags change under m_EndOfStreamLock.
 */
#include "platform/dshow/BaseRenderer.h"

#include <new>

#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Sync.h"

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR pinName)
    : CBaseInputPin(u"Renderer input pin", renderer, renderer->pStateLock(), phr, pinName), m_pRenderer(renderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) { return m_pRenderer->CheckMediaType(pmt); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt) {
  // The base pin goes first, so the renderer only hears of a type the pin has taken.
  HRESULT hr = CBaseInputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin) {
  // Here the renderer goes first and can refuse the connection before the base pin completes it.
  HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::BreakConnect() {
  // The result is ignored, so a renderer failure can't keep the pin from disconnecting.
  m_pRenderer->BreakConnect();
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // Success codes other than S_OK, such as S_FALSE, also keep the sample from the renderer.
  if (hr != S_OK) return hr;
  return m_pRenderer->Receive(pSample);
}

HRESULT CRendererInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pRenderer->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush() {
  // The pin must be flushing before the renderer wakes the waiting thread, which tests IsFlushing
  // and would otherwise go back to sleep.
  CBaseInputPin::BeginFlush();
  return m_pRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
  // The flags are cleared before the pin leaves the flush, so an end of stream arriving afterwards
  // isn't erased.
  HRESULT hr = m_pRenderer->EndFlush();
  CBaseInputPin::EndFlush();
  return hr;
}

CBaseRenderer::CBaseRenderer(REFCLSID clsid, LPCWSTR name, IUnknown* outer, HRESULT* phr)
    : CBaseFilter(name, outer, &m_InterfaceLock, clsid),
      m_hWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hAdvise(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  m_pInputPin = new (std::nothrow) CRendererInputPin(this, phr, u"In");
  if (phr && (!m_pInputPin || !m_hWake || !m_hAdvise)) *phr = E_OUTOFMEMORY;
}

CBaseRenderer::~CBaseRenderer() {
  delete m_pInputPin;
  if (m_hWake) CloseHandle(m_hWake);
  if (m_hAdvise) CloseHandle(m_hAdvise);
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CBaseRenderer::GetPin(int n) { return n == 0 ? m_pInputPin : nullptr; }

void CBaseRenderer::Wake() { SetEvent(m_hWake); }

HRESULT CBaseRenderer::Stop() {
  CAutoLock hold(&m_InterfaceLock);
  if (m_State == State_Stopped) return S_OK;
  {
    // An end of stream taking m_EndOfStreamLock after this sees Stopped and is dropped.
    CAutoLock eos(&m_EndOfStreamLock);
    m_runState = State_Stopped;
    m_bEOS = false;
    m_bEOSDelivered = false;
  }
  Wake();
  HRESULT hr = CBaseFilter::Stop();
  OnStopStreaming();
  return hr;
}

HRESULT CBaseRenderer::Pause() {
  CAutoLock hold(&m_InterfaceLock);
  const FILTER_STATE before = m_State;
  // Read before CBaseFilter::Pause changes m_State; `before` is also what a failure restores.
  const bool starting = before == State_Stopped;
  {
    // Paused before the pins go active, so that an end of stream they let through is kept;
    // a new run starts with no end of stream.
    CAutoLock eos(&m_EndOfStreamLock);
    m_runState = State_Paused;
    if (starting) {
      m_bEOS = false;
      m_bEOSDelivered = false;
    }
  }
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) {
    CAutoLock eos(&m_EndOfStreamLock);
    m_runState = before;
    return hr;
  }
  if (starting) OnStartStreaming();
  Wake();
  return hr;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME tStart) {
  CAutoLock hold(&m_InterfaceLock);
  bool starting = m_State == State_Stopped;
  HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  if (starting) OnStartStreaming();
  {
    CAutoLock eos(&m_EndOfStreamLock);
    m_runState = State_Running;
    // Delivers an end of stream that came while paused. m_runState must already be Running, since
    // SendEndOfStream tests it; taking the lock again there works because CCritSec is recursive.
    if (m_bEOS) SendEndOfStream();
  }
  Wake();
  return hr;
}

HRESULT CBaseRenderer::WaitForRenderTime(IMediaSample* pSample) {
  for (;;) {
    if (m_runState == State_Stopped || m_pInputPin->IsFlushing()) return S_FALSE;
    if (m_runState == State_Paused) {
      // A Wake between the test above and this wait isn't lost: the auto-reset event stays
      // signalled until a wait consumes it.
      WaitForSingleObject(m_hWake, INFINITE);
      continue;
    }
    REFERENCE_TIME start = 0, stop = 0;
    IReferenceClock* clock = m_pClock;  // changed only while stopped
    if (clock) clock->AddRef();
    if (!clock || FAILED(pSample->GetTime(&start, &stop))) {
      if (clock) clock->Release();
      return S_OK;
    }
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    REFERENCE_TIME base = m_tStart;
    // In 100 ns units: with base 50,000,000 and start 10,000,000 the sample is due at 60,000,000,
    // so at 58,000,000 it waits 0.2 s.
    if (now >= base + start) {
      clock->Release();
      return S_OK;
    }
    DWORD_PTR cookie = 0;
    // An earlier advise may have fired after m_hWake ended its wait; that stale signal would
    // release this sample early.
    ResetEvent(m_hAdvise);
    HRESULT hr = clock->AdviseTime(base, start, m_hAdvise, &cookie);
    // Without an alarm the sample is rendered early rather than left waiting.
    if (FAILED(hr)) {
      clock->Release();
      return S_OK;
    }
    HANDLE handles[2] = {m_hAdvise, m_hWake};
    DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    clock->Unadvise(cookie);
    clock->Release();
    // The alarm while running: render. Otherwise (a state change, or the alarm when the
    // state changed too: the wait reports the alarm first) look again: a pause keeps the
    // sample waiting, a stop or flush ends the wait.
    if (which == WAIT_OBJECT_0 && m_runState == State_Running) return S_OK;
  }
}

HRESULT CBaseRenderer::Receive(IMediaSample* pSample) {
  if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
  // The wait's S_FALSE is replaced by the pin's own status, which tells upstream whether it is
  // stopped or flushing.
  if (WaitForRenderTime(pSample) != S_OK) return m_pInputPin->CheckStreaming();
  return DoRenderSample(pSample);
}

void CBaseRenderer::SendEndOfStream() {
  CAutoLock eos(&m_EndOfStreamLock);
  // The state is tested first, so a call while paused leaves m_bEOSDelivered false and Run can
  // still deliver. The exchange lets just the first caller through.
  if (m_runState != State_Running || m_bEOSDelivered.exchange(true)) return;
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CBaseRenderer::EndOfStream() {
  CAutoLock eos(&m_EndOfStreamLock);
  // The pin checked the state before calling; a Stop since then ended the run this end of
  // stream belongs to.
  if (m_runState == State_Stopped) return VFW_E_WRONG_STATE;
  m_bEOS = true;
  SendEndOfStream();
  return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
  Wake();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  CAutoLock eos(&m_EndOfStreamLock);
  m_bEOS = false;
  m_bEOSDelivered = false;
  return S_OK;
}
