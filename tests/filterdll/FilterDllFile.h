// One built filter DLL of the program folder, loaded with LoadLibraryW, with its four
// exports looked up by name.
#pragma once

#include <string>

#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/WString.h"

struct FilterDllFile {
  explicit FilterDllFile(const std::string& fileName)
      : path(std::string(ORX_BIN_DIR) + "/" + fileName), module(LoadLibraryW(Utf8ToWide(path).c_str())) {
    if (!module) return;
    getClassObject = GetProcAddressAs<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
    canUnloadNow = GetProcAddressAs<LPFNCANUNLOADNOW>(module, "DllCanUnloadNow");
    registerServer = GetProcAddressAs<LPFNDLLREGISTERSERVER>(module, "DllRegisterServer");
    unregisterServer = GetProcAddressAs<LPFNDLLUNREGISTERSERVER>(module, "DllUnregisterServer");
  }
  ~FilterDllFile() {
    if (module) FreeLibrary(module);
  }
  FilterDllFile(const FilterDllFile&) = delete;
  FilterDllFile& operator=(const FilterDllFile&) = delete;

  // A new object of `clsid` through the DLL's class factory (no registry involved);
  // empty on failure.
  template <class I>
  ComPtr<I> Create(REFCLSID clsid) const {
    ComPtr<IClassFactory> factory;
    ComPtr<I> object;
    if (!getClassObject ||
        FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf()))))
      return object;
    factory->CreateInstance(nullptr, IidOf<I>::Get(), reinterpret_cast<void**>(object.GetAddressOf()));
    return object;
  }

  bool Loaded() const { return module && getClassObject && canUnloadNow && registerServer && unregisterServer; }

  std::string path;
  HMODULE module;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
  LPFNDLLREGISTERSERVER registerServer = nullptr;
  LPFNDLLUNREGISTERSERVER unregisterServer = nullptr;
};
