// The four exports of a filter DLL, answered from the DLL's own module table
// (FilterDllTemplates) and counters (ComModule). Compiled into each DLL, which is built with
// hidden visibility: these four are its only exported symbols.
#include "filterdll/FilterDllModule.h"
#include "filterdll/FilterRegistrar.h"
#include "filterdll/ModulePath.h"
#include "platform/com/Com.h"

#define ORX_DLL_EXPORT __attribute__((visibility("default")))

extern "C" {

// A class factory for the DLL's CLSID (riid IID_IUnknown or IID_IClassFactory); the
// caller owns the reference in *ppv.
ORX_DLL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return GetClassObjectFromTemplates(FilterDllTemplates(), rclsid, riid, ppv);
}

ORX_DLL_EXPORT HRESULT DllCanUnloadNow() { return ComModule::CanUnloadNow(); }

ORX_DLL_EXPORT HRESULT DllRegisterServer() {
  std::u16string path = ThisModulePath();
  if (path.empty()) return E_FAIL;
  return RegisterFilterDll(FilterDllTemplates(), path);
}

ORX_DLL_EXPORT HRESULT DllUnregisterServer() { return UnregisterFilterDll(FilterDllTemplates()); }

}  // extern "C"
