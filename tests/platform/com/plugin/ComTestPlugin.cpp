// A minimal in-process server for the COM tests: one class (CLSID_ComTestObject) with
// IComTestObject and IPersist, the four exports, and self-registration of its own path.
#include <dlfcn.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/kernel/WString.h"
#include "platform/registry/Registry.h"
#include "tests/platform/com/plugin/ComTestObject.h"

namespace {

// Serves one COM class through the four DLL entry points. DllRegisterServer stores the library's
// own absolute path under the class key, so a later activation can load the library from there and
// ask DllGetClassObject for a factory. That call looks the class up in kClasses, whose entry pairs
// the CLSID with its creation function. The module's live-object count links the rest: the object
// reports it to callers, while DllCanUnloadNow leaves its answer to the same ComModule.
class ComTestObject final : public ComObject<IComTestObject, IPersist> {
 public:
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    if (!sum) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT GetModuleObjectCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = ComModule::LiveObjects();
    return S_OK;
  }
  HRESULT GetClassID(CLSID* classId) override {
    if (!classId) return E_POINTER;
    *classId = CLSID_ComTestObject;
    return S_OK;
  }
};

constexpr ComClassEntry kClasses[] = {{CLSID_ComTestObject, &CreateComInstance<ComTestObject>}};

std::u16string ClassKeyName() { return u"CLSID\\" + GuidToString(CLSID_ComTestObject); }

HRESULT SetString(HKEY key, const char16_t* name, const std::u16string& value) {
  // The registry takes the size in bytes with the terminator included: "Both" gives (4 + 1) * 2 =
  // 10.
  DWORD bytes = DWORD((value.size() + 1) * sizeof(char16_t));
  LSTATUS status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  return HRESULT_FROM_WIN32(DWORD(status));
}

HRESULT WriteKey(const std::u16string& keyName, const char16_t* valueName, const std::u16string& value,
                 const char16_t* secondName = nullptr, const std::u16string& secondValue = {}) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(status));
  HRESULT hr = SetString(key, valueName, value);
  // The second value is written only when one is named and the first succeeded; the key is closed
  // on either path and the last result is returned.
  if (SUCCEEDED(hr) && secondName) hr = SetString(key, secondName, secondValue);
  RegCloseKey(key);
  return hr;
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return GetClassObjectFromTable(kClasses, rclsid, riid, ppv);
}

HRESULT DllCanUnloadNow() { return ComModule::CanUnloadNow(); }

HRESULT DllRegisterServer() {
  Dl_info info{};
  // Looking up the address of this very function finds the library that is running, wherever it
  // was loaded from.
  if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname) return E_UNEXPECTED;
  // The loader reports the name the library was opened with; the registry needs it absolute.
  std::unique_ptr<char, decltype(&free)> path(realpath(info.dli_fname, nullptr), &free);
  if (!path) return E_UNEXPECTED;
  HRESULT hr = WriteKey(ClassKeyName(), nullptr, u"ORX COM Test Object");
  if (FAILED(hr)) return hr;
  // The null value name sets the key's default value, which holds the server path; ThreadingModel
  // sits beside it in the same key.
  return WriteKey(ClassKeyName() + u"\\InprocServer32", nullptr, Utf8ToWide(path.get()), u"ThreadingModel", u"Both");
}

HRESULT DllUnregisterServer() {
  LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyName().c_str());
  // A key that is already gone counts as success, so unregistering twice returns S_OK.
  return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(DWORD(status));
}
