// CBaseFilter: the base of filters. It implements IBaseFilter (with IMediaFilter and
// IPersist) and IAMovieSetup over a derived class's pins (GetPinCount, GetPin).
//
// State changes. Stop makes every connected pin Inactive (which decommits allocators and so
// releases producers blocked in GetBuffer), Pause from Stopped makes them Active, Run
// records the stream start time and calls each connected pin's Run. Every state change runs
// under the filter lock (`m_pLock`, given by the derived class and shared with its pins).
// Streaming threads never take the filter lock, so a state change may wait for them.
//
// Events. NotifyEvent passes an event to the graph's IMediaEventSink (taken at
// JoinFilterGraph and not counted: the graph holds the filter). EC_COMPLETE carries the
// filter as its second parameter, so the graph can count renderers. Errors that end the run
// go through NotifyStreamError, which names the filter, the pin and the failed call for the
// graph's diagnostics line (AbortOrigin.h).
//
// Setup data. GetSetupData answers the filter's AMOVIESETUP_FILTER or null; Register and
// Unregister (IAMovieSetup) register it with the filter mapper, or answer S_FALSE without it.
#pragma once

#include <atomic>
#include <string>

#include "platform/dshow/ComBase.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/FilterMapper.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  CBaseFilter(LPCWSTR name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr = nullptr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  HRESULT GetClassID(CLSID* pClsID) override;
  // IMediaFilter
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* pClock) override;
  HRESULT GetSyncSource(IReferenceClock** pClock) override;
  // IBaseFilter
  HRESULT EnumPins(IEnumPins** ppEnum) override;
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* pInfo) override;
  HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) override;
  // IAMovieSetup
  HRESULT Register() override;
  HRESULT Unregister() override;

  // The stream time: clock time minus the start time given to Run (VFW_E_NO_CLOCK without
  // a clock).
  virtual HRESULT StreamTime(REFERENCE_TIME& rtStream);
  virtual LONG GetPinVersion();
  void IncrementPinVersion();
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;
  virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

  // Passes an event to the graph; E_NOTIMPL when the filter is in no graph. An
  // EC_ERRORABORT raised here directly is described to the graph by the filter's name only.
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
  // Ends the run with EC_ERRORABORT(hr), saying that `call` on `pin` (null: the filter
  // itself) failed; the graph writes that into the diagnostics for the abort it passes on.
  HRESULT NotifyStreamError(const CBasePin* pin, const char* call, HRESULT hr);
  // `filter "name"` for diagnostics lines: the name in the graph, else the object's name.
  std::string DiagName() const;

  bool IsStopped() const { return m_State == State_Stopped; }
  bool IsActive() const { return m_State != State_Stopped; }
  CCritSec* pStateLock() const { return m_pLock; }
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }

 protected:
  // Writes which pin failed which state call into the diagnostics; answers hr.
  HRESULT ReportPinStateFailure(const CBasePin* pin, const char* call, HRESULT hr);

  // Written under m_pLock; atomic because streaming threads read them without it.
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  std::atomic<IReferenceClock*> m_pClock{nullptr};  // counted; changed only while stopped
  std::atomic<REFERENCE_TIME> m_tStart{0};          // stream time 0 on the clock
  CLSID m_clsid;
  CCritSec* m_pLock;                               // the filter lock, owned by the derived class
  std::u16string m_pName;                          // the name in the graph; changes only while stopped
  IFilterGraph* m_pGraph = nullptr;                // not counted
  std::atomic<IMediaEventSink*> m_pSink{nullptr};  // not counted (part of the graph)
  LONG m_PinVersion = 1;
};
