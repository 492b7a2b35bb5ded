// IAMStreamSelect, in COM vtable order, with Windows' IID: switching between the streams of
// a source (audio tracks, subtitle tracks).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/Dispatch.h"
#include "platform/dshow/MediaType.h"
#include "platform/kernel/WinTypes.h"

// Info flags.
#define AMSTREAMSELECTINFO_ENABLED 0x01
#define AMSTREAMSELECTINFO_EXCLUSIVE 0x02
// Enable flags (0 disables).
#define AMSTREAMSELECTENABLE_ENABLE 0x01
#define AMSTREAMSELECTENABLE_ENABLEALL 0x02

constexpr IID IID_IAMStreamSelect = MakeGuid("C1960960-17F5-11D1-ABE1-00A0C905F375");

class IAMStreamSelect : public IUnknown {
 public:
  virtual HRESULT Count(DWORD* pcStreams) = 0;
  // Every out-parameter may be null. *ppmt is CreateMediaType'd (DeleteMediaType), *ppszName
  // CoTaskMemAlloc'd (CoTaskMemFree), *ppObject and *ppUnk AddRef'ed.
  virtual HRESULT Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                       WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk) = 0;
  virtual HRESULT Enable(LONG lIndex, DWORD dwFlags) = 0;
};

ORX_DECLARE_IID(IAMStreamSelect, IID_IAMStreamSelect);
