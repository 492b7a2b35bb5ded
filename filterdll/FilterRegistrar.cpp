#include "filterdll/FilterRegistrar.h"

#include "platform/com/Com.h"
#include "platform/registry/Registry.h"

namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

std::u16string ClassKeyPath(const CFactoryTemplate& filter) { return u"CLSID\\" + GuidToString(*filter.m_ClsID); }

HRESULT FromStatus(LSTATUS status) { return HRESULT_FROM_WIN32(DWORD(status)); }

HRESULT SetStringValue(HKEY key, const WCHAR* name, const std::u16string& value) {
  // Strings are stored with their terminator, as the registry API asks.
  DWORD bytes = DWORD((value.size() + 1) * sizeof(WCHAR));
  return FromStatus(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes));
}

// Creates (or opens) subKey below HKEY_CLASSES_ROOT and sets its default value and, when
// given, one more named string value.
HRESULT WriteKey(const std::u16string& subKey, const std::u16string& defaultValue, const WCHAR* extraName = nullptr,
                 const std::u16string& extraValue = {}) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return FromStatus(status);
  HRESULT hr = SetStringValue(key, nullptr, defaultValue);
  if (SUCCEEDED(hr) && extraName) hr = SetStringValue(key, extraName, extraValue);
  RegCloseKey(key);
  return hr;
}

// Runs a filter-mapper step with COM initialised on the calling thread for its duration
// (DllRegisterServer may be called from a thread that never initialised COM). The mapper's
// "not found" counts as success.
HRESULT WithFilterMapper(const CFactoryTemplate& filter, BOOL doRegister) {
  if (!filter.m_pAMovieSetup_Filter) return S_OK;
  const bool initialised = SUCCEEDED(CoInitialize(nullptr));
  HRESULT hr = RegisterFilterSetup(filter.m_pAMovieSetup_Filter, doRegister);
  if (initialised) CoUninitialize();
  return hr == kNotFound ? S_OK : hr;
}

HRESULT WriteClassKeys(const CFactoryTemplate& filter, const std::u16string& dllPath) {
  const std::u16string classKey = ClassKeyPath(filter);
  HRESULT hr = WriteKey(classKey, filter.m_Name);
  if (FAILED(hr)) return hr;
  return WriteKey(classKey + u"\\InprocServer32", dllPath, u"ThreadingModel", u"Both");
}

HRESULT DeleteClassKeys(const CFactoryTemplate& filter) {
  LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath(filter).c_str());
  if (status == ERROR_FILE_NOT_FOUND) return S_OK;
  return FromStatus(status);
}

}  // namespace

HRESULT RegisterFilterDll(std::span<const CFactoryTemplate> templates, const std::u16string& dllPath) {
  for (const CFactoryTemplate& filter : templates) {
    HRESULT hr = WriteClassKeys(filter, dllPath);
    if (FAILED(hr)) return hr;
    hr = WithFilterMapper(filter, TRUE);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterFilterDll(std::span<const CFactoryTemplate> templates) {
  for (const CFactoryTemplate& filter : templates) {
    HRESULT hr = WithFilterMapper(filter, FALSE);
    if (FAILED(hr)) return hr;
    hr = DeleteClassKeys(filter);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
