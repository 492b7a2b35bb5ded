// CTempra: the progress probe. An in-place pass-through filter that accepts every media
// type, leaves every sample unchanged and remembers the start time of the last sample that
// carried one. The program polls it through ITempra while a remux runs.
//
// Lock: probeLock_ guards lastSampleTime_, written on the streaming thread and read on the
// application thread (a 64-bit value must never be seen half-written).
#pragma once

#include "platform/com/ComObject.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/TransInPlaceFilter.h"
#include "probe/ITempra.h"

class CTempra final : public CTransInPlaceFilter, public ITempra {
 public:
  // The factory template's creation function: null with *phr = E_OUTOFMEMORY when the
  // filter cannot be allocated; otherwise *phr is as the base filter's constructor left it.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT Transform(IMediaSample* sample) override;

  // ITempra
  HRESULT GetLastSampleTime(REFERENCE_TIME* time) override;
  HRESULT Reserved(void* unused) override;

 private:
  CTempra(IUnknown* outer, HRESULT* phr);

  ModuleObjectToken alive_;  // keeps Tempra.ax loaded while the filter exists
  CCritSec probeLock_;
  REFERENCE_TIME lastSampleTime_ = 0;  // guarded by probeLock_; never reset
};
