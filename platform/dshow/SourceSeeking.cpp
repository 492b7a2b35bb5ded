/*
 * Stores start, stop, duration and rate for a seekable source and tells the derived class when one
 * of the settable values is set. Setters validate, store under m_pLock, release it and then call
 * the matching Change hook, whose result goes back to the caller. Getters copy the stored values
 * under the same lock. Format questions go to shared helpers that know media time only.
 */
#include "platform/dshow/SourceSeeking.h"

#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaTimeSeeking.h"

// The capabilities leave out the current position, in line with GetCurrentPosition. Duration and
// stop begin at 0, so the derived class has to set them before seeks are useful: until then
// SetPositions clamps a start of any size to 0.
CSourceSeeking::CSourceSeeking(LPCWSTR name, IUnknown* outer, HRESULT* phr, CCritSec* lock)
    : CUnknown(name, outer, phr),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(lock) {}

CSourceSeeking::~CSourceSeeking() = default;

HRESULT CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSourceSeeking::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  *pCapabilities = m_dwSeekingCaps;
  return S_OK;
}

HRESULT CSourceSeeking::CheckCapabilities(DWORD* pCapabilities) {
  return CheckSeekingCapabilities(m_dwSeekingCaps, pCapabilities);
}

HRESULT CSourceSeeking::IsFormatSupported(const GUID* pFormat) { return IsMediaTimeFormat(pFormat); }

HRESULT CSourceSeeking::QueryPreferredFormat(GUID* pFormat) { return GetMediaTimeFormat(pFormat); }

HRESULT CSourceSeeking::GetTimeFormat(GUID* pFormat) { return GetMediaTimeFormat(pFormat); }

HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat) { return IsMediaTimeFormat(pFormat); }

HRESULT CSourceSeeking::SetTimeFormat(const GUID* pFormat) { return SetMediaTimeFormat(pFormat); }

HRESULT CSourceSeeking::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  CAutoLock hold(m_pLock);
  *pDuration = m_rtDuration;
  return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* pStop) {
  if (!pStop) return E_POINTER;
  CAutoLock hold(m_pLock);
  *pStop = m_rtStop;
  return S_OK;
}

HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
  // The source knows where it reads, not what has been shown: the graph answers this.
  return E_NOTIMPL;
}

HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                          const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  // A null format stands for the current one, which is media time, so the only conversion accepted
  // is the identity.
  GUID target = pTargetFormat ? *pTargetFormat : TIME_FORMAT_MEDIA_TIME;
  GUID source = pSourceFormat ? *pSourceFormat : TIME_FORMAT_MEDIA_TIME;
  if (target != TIME_FORMAT_MEDIA_TIME || source != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

namespace {

// The new value of a position given by `flags` (false: not changed).
bool Resolve(LONGLONG* given, DWORD flags, REFERENCE_TIME current, REFERENCE_TIME& result) {
  // SetPositions has already refused a null `given` for the cases that read it. With a start of 30
  // s, a relative -5 s gives 25 s, while an absolute 5 s gives 5 s. Without positioning bits
  // `result` keeps the value the caller put in.
  switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning:
      result = *given;
      return true;
    case AM_SEEKING_RelativePositioning:
    case AM_SEEKING_IncrementalPositioning:
      result = current + *given;
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  // Declared outside the locked block because the hooks run after it. They tell that a position
  // was given, not that it differs, so a seek to the present start still calls ChangeStart.
  bool startChanged = false, stopChanged = false;
  {
    CAutoLock hold(m_pLock);
    REFERENCE_TIME start = m_rtStart, stop = m_rtStop;
    // Both pointers are checked before anything is stored, so a refused call changes nothing.
    if ((dwCurrentFlags & AM_SEEKING_PositioningBitsMask) && !pCurrent) return E_INVALIDARG;
    if ((dwStopFlags & AM_SEEKING_PositioningBitsMask) && !pStop) return E_INVALIDARG;
    startChanged = Resolve(pCurrent, dwCurrentFlags, m_rtStart, start);
    stopChanged = Resolve(pStop, dwStopFlags, m_rtStop, stop);
    // With a duration of 100, a start of -20 becomes 0, and a start of 130 or a stop of 120
    // becomes 100.
    if (start < 0) start = 0;
    if (stop > m_rtDuration) stop = m_rtDuration;
    if (start > m_rtDuration) start = m_rtDuration;
    m_rtStart = start;
    m_rtStop = stop;
    // The caller gets the clamped absolute value, even where it passed in a relative offset.
    if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = start;
    if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = stop;
  }
  HRESULT hr = S_OK;
  // Both new values are stored by now, so either hook sees the final pair. If ChangeStop fails,
  // ChangeStart is skipped and the stored positions stay.
  if (stopChanged) hr = ChangeStop();
  if (startChanged && SUCCEEDED(hr)) hr = ChangeStart();
  return hr;
}

HRESULT CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  CAutoLock hold(m_pLock);
  // This is the start last set, not the progress of playback. Either pointer may be null.
  if (pCurrent) *pCurrent = m_rtStart;
  if (pStop) *pStop = m_rtStop;
  return S_OK;
}

HRESULT CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  CAutoLock hold(m_pLock);
  if (pEarliest) *pEarliest = 0;
  if (pLatest) *pLatest = m_rtDuration;
  return S_OK;
}

HRESULT CSourceSeeking::SetRate(double dRate) {
  // Zero and reverse rates are refused before the stored rate is touched.
  if (dRate <= 0.0) return E_INVALIDARG;
  {
    CAutoLock hold(m_pLock);
    m_dRateSeeking = dRate;
  }
  // Called after the inner block has released the lock, so the hook may take m_pLock itself or
  // wait for a thread that needs it.
  return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  CAutoLock hold(m_pLock);
  *pdRate = m_dRateSeeking;
  return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}
