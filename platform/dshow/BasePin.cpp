/*
 * Connects two pins by finding a media type both accept, and answers queries about the pin and its
 * connection. Connect leads through AgreeMediaType and TryMediaTypes to AttemptConnection, which
 * calls ReceiveConnection on the other pin; each side then holds a counted pointer to its peer and
 * its own copy of the type. Derived classes join in through CheckConnect, CheckMediaType,
 * SetMediaType, CompleteConnect and BreakConnect. m_Connected and m_mt are set and cleared
 * together under m_pLock, and only while the filter is stopped.
 */
#include "platform/dshow/BasePin.h"

#include <cstring>
#include <new>

#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Enumerators.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/WString.h"

CBasePin::CBasePin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR pinName,
                   PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr), m_pName(pinName ? pinName : u""), m_dir(dir), m_pLock(lock), m_pFilter(filter) {}

CBasePin::~CBasePin() {
  if (m_Connected) m_Connected->Release();
}

// The pin has no lifetime of its own: a reference to it holds the whole filter, which owns the
// pin.
ULONG CBasePin::AddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::Release() { return m_pFilter->Release(); }

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // IUnknown is answered with the pin's own IPin pointer, so the pin keeps an identity separate
  // from the filter despite the shared count.
  if (riid == IID_IPin || riid == IID_IUnknown) {
    *ppv = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

bool CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (pmt) {
    CMediaType partial(*pmt);
    return AgreeMediaType(pReceivePin, &partial);
  }
  return AgreeMediaType(pReceivePin, nullptr);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

  HRESULT firstError = S_OK;
  for (int round = 0; round < 2; ++round) {
    // With m_bTryMyTypesFirst false, round 0 gives false and uses the receiver's types, and round
    // 1 gives true and uses this pin's. When the flag is true the order is reversed.
    bool mine = (round == 0) == m_bTryMyTypesFirst;
    ComPtr<IEnumMediaTypes> types;
    HRESULT hr = mine ? EnumMediaTypes(types.GetAddressOf()) : pReceivePin->EnumMediaTypes(types.GetAddressOf());
    // A pin that cannot list its types is passed over, and the other pin's list may still give a
    // match.
    if (FAILED(hr) || !types) continue;
    if (TryMediaTypes(pReceivePin, pmt, types.Get(), firstError) == S_OK) return S_OK;
  }
  return FAILED(firstError) ? firstError : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* partial, IEnumMediaTypes* pEnum,
                                HRESULT& firstError) {
  for (;;) {
    AM_MEDIA_TYPE* next = nullptr;
    ULONG fetched = 0;
    if (pEnum->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next) return S_FALSE;
    CMediaType candidate(*next);
    // The candidate has its own copy, so the enumerator's block is freed before any path leaves
    // this step.
    DeleteMediaType(next);
    if (partial && !candidate.MatchesPartial(*partial)) continue;
    HRESULT hr = AttemptConnection(pReceivePin, &candidate);
    if (hr == S_OK) return S_OK;
    // firstError is shared by both rounds, so the earliest refusal is reported even if later types
    // fail differently.
    if (SUCCEEDED(firstError)) firstError = FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    // CheckConnect may already have stored something, such as an output pin's transport, so
    // BreakConnect runs although m_Connected is still null.
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  // Only S_OK accepts a type; S_FALSE is a refusal and is turned into an error code for the
  // caller.
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Set before SetMediaType and CompleteConnect, so overrides of those can already reach the peer.
  m_Connected = pReceivePin;
  m_Connected->AddRef();
  hr = SetMediaType(pmt);
  if (SUCCEEDED(hr)) {
    hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(pReceivePin);
      if (SUCCEEDED(hr)) return S_OK;
      // The receiver has completed its half by now and would otherwise stay connected to a pin
      // that gave up.
      pReceivePin->Disconnect();
    }
  }
  BreakConnect();
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt = CMediaType();
  return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// The receiving half of AttemptConnection. It runs while the connecting pin still holds its own
// filter's lock, so both filters' locks are held here, the connector's first.
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType type(*pmt);
  hr = CheckMediaType(&type);
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_Connected = pConnector;
  m_Connected->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // BreakConnect comes before the release, so an override can still use the peer while it cleans
  // up.
  BreakConnect();
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt = CMediaType();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock hold(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Breaks this end only; the peer keeps its pointer until its own Disconnect is called. If
// BreakConnect fails, the pin stays connected with its type intact.
HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  m_mt = CMediaType();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pPin) {
  if (!pPin) return E_POINTER;
  CAutoLock hold(m_pLock);
  *pPin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock hold(m_pLock);
  if (!m_Connected) {
    // Zeroed so that a caller who frees the type after a failure finds no stale pointers in it.
    std::memset(pmt, 0, sizeof *pmt);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

std::string CBasePin::DiagName() const { return m_pFilter->DiagName() + " pin \"" + WideToUtf8(m_pName) + "\""; }

HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->pFilter = m_pFilter;
  // The caller receives a counted filter pointer and must release it.
  m_pFilter->AddRef();
  pInfo->dir = m_dir;
  size_t n = m_pName.size() < MAX_PIN_NAME - 1 ? m_pName.size() : MAX_PIN_NAME - 1;
  std::memcpy(pInfo->achName, m_pName.data(), n * sizeof(WCHAR));
  pInfo->achName[n] = 0;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* Id) {
  if (!Id) return E_POINTER;
  // The size includes the terminator: a two-character name needs (2 + 1) * 2 = 6 bytes. The caller
  // frees the block with CoTaskMemFree.
  size_t bytes = (m_pName.size() + 1) * sizeof(WCHAR);
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*Id) return E_OUTOFMEMORY;
  std::memcpy(*Id, m_pName.c_str(), bytes);
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CMediaType type(*pmt);
  HRESULT hr = CheckMediaType(&type);
  // A refused type is an ordinary answer to this question, so error codes become S_FALSE.
  return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumMediaTypes(this);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

// An override should still call this one, because m_mt is what ConnectionMediaType and
// CurrentMediaType report.
HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
  m_mt = *pmt;
  return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION dir;
  HRESULT hr = pPin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  // A connection needs one input and one output, so equal directions are refused.
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// VFW_S_NO_MORE_ITEMS is a success code, so callers have to test for S_OK to know that a type was
// written.
HRESULT CBasePin::GetMediaType(int position, CMediaType*) { return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS; }
