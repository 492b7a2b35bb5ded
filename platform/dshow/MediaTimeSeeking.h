// The parts of IMediaSeeking that are the same for every implementation here: the graph
// manager and CSourceSeeking both know media time (100 ns units) as their only time format,
// and both answer CheckCapabilities from the capabilities they have.
#pragma once

#include "platform/com/HResult.h"
#include "platform/dshow/MediaGuids.h"

// IsFormatSupported / IsUsingTimeFormat: S_OK for media time, S_FALSE for another format.
inline HRESULT IsMediaTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

// QueryPreferredFormat / GetTimeFormat: media time.
inline HRESULT GetMediaTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

// SetTimeFormat: only media time is accepted.
inline HRESULT SetMediaTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

// CheckCapabilities given the capabilities `have`: leaves the asked ones that are there in
// *pCapabilities; S_OK for all, S_FALSE for some, E_FAIL for none.
inline HRESULT CheckSeekingCapabilities(DWORD have, DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  const DWORD wanted = *pCapabilities;
  *pCapabilities &= have;
  if (*pCapabilities == wanted) return S_OK;
  return *pCapabilities ? S_FALSE : E_FAIL;
}
