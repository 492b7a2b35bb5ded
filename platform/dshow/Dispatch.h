// IDispatch, the automation base of several graph interfaces (IMediaControl, IMediaEvent,
// IMediaPosition, IVideoWindow), declared only so that their own methods sit at their real
// vtable slots (7 onwards). Automation is not offered: the platform's objects answer
// E_NOTIMPL from these four methods. The automation types are opaque.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/kernel/WinTypes.h"

typedef LONG DISPID;
typedef DWORD LCID;
typedef OLECHAR* BSTR;     // passed as a plain UTF-16 string here; no length prefix
typedef double REFTIME;    // seconds, IMediaPosition's unit
typedef LONG_PTR OAEVENT;  // a HANDLE carried as an integer
typedef LONG_PTR OAHWND;   // an HWND carried as an integer
typedef LONG OAFilterState;
struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;

constexpr IID IID_IDispatch = MakeGuid("00020400-0000-0000-C000-000000000046");

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};
ORX_DECLARE_IID(IDispatch, IID_IDispatch);
