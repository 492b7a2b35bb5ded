// The class and interface served by the test server library ComTestPlugin.ax.
#pragma once

#include "platform/com/Unknown.h"

constexpr CLSID CLSID_ComTestObject = MakeGuid("02EC5233-AE60-4C8F-9D82-3F8F72D6C61B");
constexpr IID IID_IComTestObject = MakeGuid("2806ED04-8DB1-47FB-9E5A-55593D57379F");

// Vtable slots: 0-2 IUnknown, 3 Add, 4 GetModuleObjectCount.
class IComTestObject : public IUnknown {
 public:
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  // The live-object count of the module that implements the object.
  virtual HRESULT GetModuleObjectCount(LONG* count) = 0;
};
ORX_DECLARE_IID(IComTestObject, IID_IComTestObject);
