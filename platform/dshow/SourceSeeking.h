// CSourceSeeking: IMediaSeeking for a source filter (or its output pin), in media time.
//
// It keeps the start (current) position, stop position, duration and rate under the lock
// the derived class gives (`m_pLock`, not the filter lock: the streaming thread reads the
// positions while filling buffers) and calls ChangeStart, ChangeStop or ChangeRate after a
// change; a source typically answers ChangeStart with CSourceStream::Reposition, so that
// downstream is flushed and its thread starts again at the new position. Only
// TIME_FORMAT_MEDIA_TIME is offered; relative and incremental positions are resolved
// against the current values. Positions out of [0, duration] are clamped.
//
// A filter or pin that offers it derives from it too and constructs it with its own outer
// unknown (GetOwner()), so that the seeking interface shares that object's identity and
// reference count; GetCurrentPosition answers E_NOTIMPL (the graph manager knows what has
// been shown).
#pragma once

#include "platform/dshow/ComBase.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/CritSec.h"

class CSourceSeeking : public IMediaSeeking, public CUnknown {
 public:
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 protected:
  CSourceSeeking(LPCWSTR name, IUnknown* outer, HRESULT* phr, CCritSec* lock);
  // Out of line, like the constructor: CUnknown counts the object in the module that
  // compiles its constructor and destructor calls, and both must be the same module.
  ~CSourceSeeking() override;

  // Called without m_pLock held, after the new values are stored.
  virtual HRESULT ChangeStart() = 0;
  virtual HRESULT ChangeStop() = 0;
  virtual HRESULT ChangeRate() = 0;

  REFERENCE_TIME m_rtDuration = 0;  // under m_pLock
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop = 0;
  double m_dRateSeeking = 1.0;
  DWORD m_dwSeekingCaps;
  CCritSec* m_pLock;
};
