// The root COM interfaces and the interface-to-IID trait.
//
// An interface is an abstract class whose first three virtual functions are QueryInterface,
// AddRef and Release, followed by its own methods in their documented order, and which has
// no virtual destructor (that would occupy vtable slots). So slot n of the vtable here is
// slot n on Windows, and code that calls "method #k" of an outside interface by position
// lands on the right function. Objects are destroyed by their own Release, never by
// delete through an interface pointer.
//
// IidOf<I>::Get() answers an interface's IID; ORX_DECLARE_IID(I, IID_I) provides it (at
// global namespace scope, right after the interface). ComPtr::As and the QueryInterface
// helpers use it, so a template never spells an IID by hand.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/kernel/WinTypes.h"

// Undefined for interfaces without ORX_DECLARE_IID: using one is a compile error.
template <class Interface>
struct IidOf;

#define ORX_DECLARE_IID(Interface, iid)        \
  template <>                                  \
  struct IidOf<Interface> {                    \
    static constexpr IID Get() { return iid; } \
  }

constexpr IID IID_IUnknown = MakeGuid("00000000-0000-0000-C000-000000000046");
constexpr IID IID_IClassFactory = MakeGuid("00000001-0000-0000-C000-000000000046");
constexpr IID IID_IPersist = MakeGuid("0000010C-0000-0000-C000-000000000046");

class IUnknown {
 public:
  // Answers S_OK and an AddRef'd pointer in *ppv, or E_NOINTERFACE with *ppv = null
  // (E_POINTER when ppv is null). The caller owns the reference it receives.
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};
using LPUNKNOWN = IUnknown*;

class IClassFactory : public IUnknown {
 public:
  // Creates an object and answers its riid interface (one reference, owned by the
  // caller). A non-null outer asks for aggregation: CLASS_E_NOAGGREGATION when the class
  // does not support it.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  // TRUE keeps the server loaded (counts as a lock for DllCanUnloadNow), FALSE undoes one.
  virtual HRESULT LockServer(BOOL lock) = 0;
};
using LPCLASSFACTORY = IClassFactory*;

// Creates an object of one class and answers its riid interface in *ppv (one reference,
// owned by the caller). A non-null outer asks for aggregation.
using ComCreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

class IPersist : public IUnknown {
 public:
  virtual HRESULT GetClassID(CLSID* classId) = 0;
};

ORX_DECLARE_IID(IUnknown, IID_IUnknown);
ORX_DECLARE_IID(IClassFactory, IID_IClassFactory);
ORX_DECLARE_IID(IPersist, IID_IPersist);
