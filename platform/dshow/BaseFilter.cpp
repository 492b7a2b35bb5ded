/*
 * Moves a filter's pins between the Stopped, Paused and Running states and ties the filter to its
 * graph, clock and event sink. The state calls walk GetPinCount and GetPin under m_pLock, pass
 * over null and unconnected pins, and write m_State after the pins have answered. Streaming
 * threads read the state, clock, start time and sink through atomics instead of taking the lock.
 * Stream failures go through NotifyStreamError and NotifyEvent to the sink stored by
 * JoinFilterGraph, so no event is delivered before the filter joins a graph.
 */
#include "platform/dshow/BaseFilter.h"

#include <cstring>
#include <new>

#include "platform/com/Com.h"
#include "platform/dshow/AbortOrigin.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/Enumerators.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FactoryTemplate.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

CBaseFilter::CBaseFilter(LPCWSTR name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT*)
    : CUnknown(name, outer), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::~CBaseFilter() {
  // Only the clock is released, because the graph and its sink are held without a reference.
  if (IReferenceClock* clock = m_pClock.load()) clock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* pClsID) {
  if (!pClsID) return E_POINTER;
  *pClsID = m_clsid;
  return S_OK;
}

// A failing pin does not end the loop: the remaining pins are still made inactive, the state
// becomes Stopped, and the first failure is answered. If pins 0 and 2 fail, pin 1 is still handled
// and pin 0's code is returned.
HRESULT CBaseFilter::Stop() {
  CAutoLock hold(m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Inactive();
        if (FAILED(hr)) {
          ReportPinStateFailure(pin, "Inactive", hr);
          if (SUCCEEDED(result)) result = hr;
        }
      }
    }
  }
  m_State = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock hold(m_pLock);
  // Pins are activated only when leaving Stopped; going from Running to Paused changes the state
  // alone.
  if (m_State == State_Stopped) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return ReportPinStateFailure(pin, "Active", hr);
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock hold(m_pLock);
  // Stored before any pin starts, so a streaming thread woken by the calls below already computes
  // stream time from the new start.
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // Pause takes m_pLock again on this thread, so the lock has to be re-entrant. The call is
    // virtual, so a derived class's own Pause work also happens on a direct Run from Stopped.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
      CBasePin* pin = GetPin(i);
      if (pin && pin->IsConnected()) {
        HRESULT hr = pin->Run(tStart);
        if (FAILED(hr)) return ReportPinStateFailure(pin, "Run", hr);
      }
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock hold(m_pLock);
  // The new clock is counted before the old one is released, so setting the clock already held
  // cannot drop its last reference.
  if (pClock) pClock->AddRef();
  if (IReferenceClock* old = m_pClock.exchange(pClock)) old->Release();
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  // Without the lock, SetSyncSource could release the clock between the read and the AddRef.
  CAutoLock hold(m_pLock);
  *pClock = m_pClock;
  if (*pClock) (*pClock)->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rtStream) {
  IReferenceClock* clock = m_pClock;
  if (!clock) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  HRESULT hr = clock->GetTime(&now);
  if (FAILED(hr)) return hr;
  // With the clock at 50,000,000 and a start of 30,000,000 the stream time is 20,000,000, which is
  // 2 seconds in 100 ns units. It is negative until the clock reaches the start time.
  rtStream = now - m_tStart.load();
  return S_OK;
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion; }

void CBaseFilter::IncrementPinVersion() { ++m_PinVersion; }

HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumPins(this);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  *ppPin = nullptr;
  if (!Id) return E_POINTER;
  CAutoLock hold(m_pLock);
  for (int i = 0, n = GetPinCount(); i < n; ++i) {
    CBasePin* pin = GetPin(i);
    // The match is exact and case-sensitive against the name that QueryId hands out. With
    // duplicate names the lowest index wins.
    if (pin && std::u16string_view(pin->Name()) == std::u16string_view(Id)) {
      pin->AddRef();
      *ppPin = pin;
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  // A longer name is cut to leave room for the terminator.
  size_t n = m_pName.size() < MAX_FILTER_NAME - 1 ? m_pName.size() : MAX_FILTER_NAME - 1;
  std::memcpy(pInfo->achName, m_pName.data(), n * sizeof(WCHAR));
  pInfo->achName[n] = 0;
  pInfo->pGraph = m_pGraph;
  // The filter does not count its graph, but the caller receives a counted pointer and must
  // release it.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock hold(m_pLock);
  m_pGraph = pGraph;
  // Cleared first, so that leaving the graph, or joining one without an event sink, does not keep
  // the previous sink.
  m_pSink = nullptr;
  if (pGraph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
      m_pSink = sink;
      sink->Release();  // weak: the graph holds this filter
    }
  }
  m_pName = pName ? pName : u"";
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
  if (pVendorInfo) *pVendorInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  if (EventCode == EC_COMPLETE) EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  // NotifyStreamError has an AbortOrigin in scope when it gets here, so its more precise text is
  // kept.
  if (EventCode == EC_ERRORABORT && !AbortOrigin::Current()) {
    // Raised without NotifyStreamError: the graph's line can still name the filter.
    AbortOrigin origin(DiagName() + ": the stream failed: " + HResultText(HRESULT(EventParam1)));
    return sink->Notify(EventCode, EventParam1, EventParam2);
  }
  return sink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReportPinStateFailure(const CBasePin* pin, const char* call, HRESULT hr) {
  if (DiagEnabled(DiagSeverity::Error))
    Diag(DiagSeverity::Error, "%s: %s failed: %s", pin->DiagName().c_str(), call, HResultText(hr).c_str());
  return hr;
}

HRESULT CBaseFilter::NotifyStreamError(const CBasePin* pin, const char* call, HRESULT hr) {
  // The origin must stay alive until NotifyEvent returns, because the sink is called inside that
  // call.
  AbortOrigin origin((pin ? pin->DiagName() : DiagName()) + ": " + call + " failed: " + HResultText(hr));
  return NotifyEvent(EC_ERRORABORT, hr, 0);
}

std::string CBaseFilter::DiagName() const {
  // The name given by the graph comes first, then the object's name, then "?" when neither exists.
  return "filter \"" + WideToUtf8(!m_pName.empty() ? m_pName : ObjectName() ? ObjectName() : u"?") + "\"";
}

HRESULT CBaseFilter::Register() {
  const AMOVIESETUP_FILTER* setup = GetSetupData();
  if (!setup) return S_FALSE;
  return RegisterFilterSetup(setup, TRUE);
}

HRESULT CBaseFilter::Unregister() {
  const AMOVIESETUP_FILTER* setup = GetSetupData();
  if (!setup) return S_FALSE;
  return RegisterFilterSetup(setup, FALSE);
}
