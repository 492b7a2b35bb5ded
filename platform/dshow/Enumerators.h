// The pin and media type enumerators of the base classes. Each holds a reference to the
// filter (or pin) it enumerates and remembers its version: when the filter's pins (or the
// pin's types) change, Next and Skip answer VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include <atomic>

#include "platform/dshow/FilterInterfaces.h"

class CBaseFilter;
class CBasePin;

class CEnumPins final : public IEnumPins {
 public:
  CEnumPins(CBaseFilter* filter, int position = 0);
  ~CEnumPins();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cPins) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumPins** ppEnum) override;

 private:
  CBaseFilter* filter_;  // counted
  int position_;
  LONG version_;
  std::atomic<LONG> refs_{1};
};

class CEnumMediaTypes final : public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pin, int position = 0);
  ~CEnumMediaTypes();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  HRESULT Skip(ULONG cMediaTypes) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumMediaTypes** ppEnum) override;

 private:
  CBasePin* pin_;  // counted
  int position_;
  LONG version_;
  std::atomic<LONG> refs_{1};
};
