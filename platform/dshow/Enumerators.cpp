/*
 * Walks a filter's pins or a pin's media types by a plain index, asking the live filter or pin for
 * each item instead of copying the list first. Next and Skip compare the noted version with the
 * current one before they touch the index, and Reset notes the current version and starts again
 * from 0. Pins are handed out as counted references, media types as separate allocations that the
 * caller must free.
 */
#include "platform/dshow/Enumerators.h"

#include <new>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/VfwErrors.h"

CEnumPins::CEnumPins(CBaseFilter* filter, int position)
    : filter_(filter), position_(position), version_(filter->GetPinVersion()) {
  filter_->AddRef();
}

CEnumPins::~CEnumPins() { filter_->Release(); }

HRESULT CEnumPins::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IEnumPins) return E_NOINTERFACE;
  *ppv = static_cast<IEnumPins*>(this);
  AddRef();
  return S_OK;
}

ULONG CEnumPins::AddRef() { return ULONG(++refs_); }

ULONG CEnumPins::Release() {
  // The count is returned from this local because refs_ no longer exists after delete this.
  LONG left = --refs_;
  if (left == 0) delete this;
  return ULONG(left);
}

HRESULT CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  if (!ppPins) return E_POINTER;
  // The count may be left out for a single item, since S_OK or S_FALSE already tells whether it
  // was stored.
  if (cPins > 1 && !pcFetched) return E_INVALIDARG;
  if (pcFetched) *pcFetched = 0;
  if (version_ != filter_->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  // With three pins and position_ 2, a request for 2 stores one pin, reports 1 and answers
  // S_FALSE.
  while (fetched < cPins && position_ < filter_->GetPinCount()) {
    CBasePin* pin = filter_->GetPin(position_++);
    if (!pin) break;
    // This reference belongs to the caller, who has to release it.
    pin->AddRef();
    ppPins[fetched++] = pin;
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG cPins) {
  if (version_ != filter_->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  int left = filter_->GetPinCount() - position_;
  // Skipping too far moves nothing: with 3 pins and position_ 1, Skip(2) goes to 3, while Skip(3)
  // leaves 1 and answers S_FALSE.
  if (LONG(cPins) > left) return S_FALSE;
  position_ += int(cPins);
  return S_OK;
}

HRESULT CEnumPins::Reset() {
  version_ = filter_->GetPinVersion();
  position_ = 0;
  return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumPins(filter_, position_);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, int position)
    : pin_(pin), position_(position), version_(pin->GetMediaTypeVersion()) {
  pin_->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { pin_->Release(); }

HRESULT CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IEnumMediaTypes) return E_NOINTERFACE;
  *ppv = static_cast<IEnumMediaTypes*>(this);
  AddRef();
  return S_OK;
}

ULONG CEnumMediaTypes::AddRef() { return ULONG(++refs_); }

ULONG CEnumMediaTypes::Release() {
  LONG left = --refs_;
  if (left == 0) delete this;
  return ULONG(left);
}

HRESULT CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
  if (!ppMediaTypes) return E_POINTER;
  if (cMediaTypes > 1 && !pcFetched) return E_INVALIDARG;
  if (pcFetched) *pcFetched = 0;
  if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cMediaTypes) {
    CMediaType mt;
    // No count of types is asked for, so the first answer other than S_OK ends the list.
    if (pin_->GetMediaType(position_, &mt) != S_OK) break;
    ++position_;
    // mt lives for one pass of the loop, so the caller gets a heap copy.
    AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
    if (!copy) break;
    ppMediaTypes[fetched++] = copy;
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  if (version_ != pin_->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  // Types are skipped by fetching them, so running out leaves position_ at the end, unlike
  // CEnumPins::Skip.
  for (ULONG i = 0; i < cMediaTypes; ++i) {
    CMediaType mt;
    if (pin_->GetMediaType(position_, &mt) != S_OK) return S_FALSE;
    ++position_;
  }
  return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
  version_ = pin_->GetMediaTypeVersion();
  position_ = 0;
  return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumMediaTypes(pin_, position_);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}
