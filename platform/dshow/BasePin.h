// CBasePin: the base of pins. It implements IPin: connection with media type negotiation,
// the connection's type, pin information, end of stream, flushing and segments.
//
// Negotiation (Connect, on an output pin). With a complete type, only that type is tried.
// Otherwise the types of both pins are tried in turn, the receiving pin's first (or this
// pin's first when m_bTryMyTypesFirst), skipping types that do not match a partial type
// given by the caller. Trying a type: CheckConnect (direction, transport), CheckMediaType,
// SetMediaType, the receiver's ReceiveConnection, then CompleteConnect; a failure at any
// step undoes the connection (BreakConnect) and the next type is tried. The first error
// met is answered when no type connects (VFW_E_NO_ACCEPTABLE_TYPES when none was even
// proposed).
//
// A pin shares its filter's lock and reference count: AddRef on a pin keeps the filter
// alive. Connections are made and broken only while the filter is stopped.
#pragma once

#include <atomic>
#include <string>

#include "platform/dshow/ComBase.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaType.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin {
 public:
  CBasePin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName, PIN_DIRECTION dir);
  ~CBasePin() override;

  // IUnknown: interfaces of the pin, reference count of the filter.
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPin
  HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT QueryPinInfo(PIN_INFO* pInfo) override;
  HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;
  HRESULT QueryId(LPWSTR* Id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // Overridables of negotiation.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  virtual HRESULT CheckConnect(IPin* pPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // The type at `position` this pin proposes: S_OK, VFW_S_NO_MORE_ITEMS past the last,
  // E_INVALIDARG for a negative position; the base pin proposes none.
  virtual HRESULT GetMediaType(int position, CMediaType* pMediaType);
  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { ++m_TypeVersion; }

  // State: called by the filter under the filter lock.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME tStart) { return S_OK; }

  bool IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  bool IsStopped() const;
  const CMediaType& CurrentMediaType() const { return m_mt; }
  LPCWSTR Name() const { return m_pName.c_str(); }
  PIN_DIRECTION Direction() const { return m_dir; }
  CBaseFilter* Filter() const { return m_pFilter; }
  // `filter "name" pin "name"` for diagnostics lines.
  std::string DiagName() const;
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

 protected:
  HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* partial, IEnumMediaTypes* pEnum, HRESULT& firstError);
  HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT DisconnectInternal();

  std::u16string m_pName;
  IPin* m_Connected = nullptr;  // counted; under m_pLock
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;                         // the filter lock
  std::atomic<bool> m_bRunTimeError{false};  // set on the streaming thread
  bool m_bTryMyTypesFirst = false;
  CBaseFilter* m_pFilter;  // not counted: the filter owns the pin
  LONG m_TypeVersion = 1;
  CMediaType m_mt;              // the connection's type
  REFERENCE_TIME m_tStart = 0;  // the current segment (NewSegment)
  REFERENCE_TIME m_tStop = INT64_MAX;
  double m_dRate = 1.0;
};
