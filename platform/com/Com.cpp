// The COM library (see Com.h for the contract).
//
// Three pieces of state:
// - the thread's initialisation count and threading model (thread_local, no lock);
// - the built-in class table (BuiltinClasses), guarded by its own mutex;
// - the server library cache (ServerCache): registered path -> loaded library with its two
//   exports and the number of DllGetClassObject calls running on it, guarded by its mutex.
// The two mutexes are never held together, and neither is held while code of a server or
// a creation function runs (except DllCanUnloadNow, see below), so creation may nest.
//
// Loading happens outside the cache lock: two threads may load the same path at once; the
// loader counts loads, so the one that finds the other's entry already cached gives its
// own load back with FreeLibrary. CoFreeUnusedLibraries decides and removes under the lock
// (DllCanUnloadNow is called there) so that no thread can pick up a library between the
// decision and its removal; the libraries are freed after the lock is released.
#include "platform/com/Com.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/kernel/Library.h"
#include "platform/registry/Registry.h"

namespace {

// ---- thread initialisation ----

struct ThreadComState {
  int initCount = 0;
  DWORD model = COINIT_MULTITHREADED;
};
thread_local ThreadComState tComState;

bool ThreadInitialized() { return tComState.initCount > 0; }

// ---- built-in classes ----

class BuiltinClasses {
 public:
  static BuiltinClasses& Instance() {
    // Never destroyed: creation may still be requested while static objects are torn down.
    static BuiltinClasses* instance = new BuiltinClasses;
    return *instance;
  }
  void Set(REFCLSID clsid, ComCreateFunction create) {
    std::lock_guard lock(mutex_);
    classes_[clsid] = create;
  }
  ComCreateFunction Find(REFCLSID clsid) {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(clsid);
    return it == classes_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;  // protects classes_
  std::unordered_map<CLSID, ComCreateFunction> classes_;
};

// ---- registered server libraries ----

struct LoadedServer {
  HMODULE module = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;  // null: the library is never unloaded
  int callsRunning = 0;                     // DllGetClassObject calls in progress
};

class ServerCache {
 public:
  static ServerCache& Instance() {
    // Never destroyed: libraries are not unloaded at exit while their objects may live.
    static ServerCache* instance = new ServerCache;
    return *instance;
  }

  // Calls the DllGetClassObject of the library at `path`, loading it on first use.
  HRESULT GetClassObject(const std::u16string& path, REFCLSID clsid, REFIID riid, void** ppv) {
    LoadedServer* server = nullptr;
    HRESULT hr = Acquire(path, &server);
    if (FAILED(hr)) return hr;
    hr = server->getClassObject(clsid, riid, ppv);
    std::lock_guard lock(mutex_);
    --server->callsRunning;
    return hr;
  }

  void FreeUnused() {
    std::vector<HMODULE> unused;
    {
      std::lock_guard lock(mutex_);
      for (auto it = servers_.begin(); it != servers_.end();) {
        const LoadedServer& s = it->second;
        if (s.callsRunning == 0 && s.canUnloadNow && s.canUnloadNow() == S_OK) {
          unused.push_back(s.module);
          it = servers_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (HMODULE module : unused) FreeLibrary(module);
  }

 private:
  // Finds or loads the library and counts a running call on it (the caller undoes that).
  HRESULT Acquire(const std::u16string& path, LoadedServer** out) {
    if (TakeCached(path, out)) return S_OK;
    LoadedServer loaded;
    HRESULT hr = Load(path, &loaded);
    if (FAILED(hr)) return hr;
    bool raced = false;
    {
      std::lock_guard lock(mutex_);
      auto [it, inserted] = servers_.try_emplace(path, loaded);
      raced = !inserted;
      ++it->second.callsRunning;
      *out = &it->second;
    }
    if (raced) FreeLibrary(loaded.module);  // another thread cached it meanwhile
    return S_OK;
  }

  bool TakeCached(const std::u16string& path, LoadedServer** out) {
    std::lock_guard lock(mutex_);
    auto it = servers_.find(path);
    if (it == servers_.end()) return false;
    ++it->second.callsRunning;
    *out = &it->second;
    return true;
  }

  static HRESULT Load(const std::u16string& path, LoadedServer* server) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return GetLastError() == ERROR_MOD_NOT_FOUND ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
    auto getClassObject = GetProcAddressAs<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
    if (!getClassObject) {
      FreeLibrary(module);
      return CO_E_ERRORINDLL;
    }
    server->module = module;
    server->getClassObject = getClassObject;
    server->canUnloadNow = GetProcAddressAs<LPFNCANUNLOADNOW>(module, "DllCanUnloadNow");
    return S_OK;
  }

  std::mutex mutex_;  // protects servers_ and every entry's callsRunning
  // std::map: entries stay where they are while other paths come and go.
  std::map<std::u16string, LoadedServer> servers_;
};

// The library path registered for clsid: the default value of
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32.
HRESULT ReadInprocServerPath(REFCLSID clsid, std::u16string* path) {
  std::u16string keyName = u"CLSID\\" + GuidToString(clsid) + u"\\InprocServer32";
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (status != ERROR_SUCCESS) return REGDB_E_READREGDB;

  DWORD type = REG_NONE;
  DWORD bytes = 0;
  status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
  std::u16string value(bytes / sizeof(char16_t), u'\0');
  if (status == ERROR_SUCCESS && bytes > 0)
    status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes);
  RegCloseKey(key);
  if (status == ERROR_FILE_NOT_FOUND) return REGDB_E_CLASSNOTREG;
  if (status != ERROR_SUCCESS) return REGDB_E_READREGDB;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return REGDB_E_INVALIDVALUE;

  value.resize(bytes / sizeof(char16_t));
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  if (value.empty()) return REGDB_E_CLASSNOTREG;
  *path = std::move(value);
  return S_OK;
}

HRESULT CheckCreationArguments(DWORD clsContext, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!ThreadInitialized()) return CO_E_NOTINITIALIZED;
  if ((clsContext & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  return S_OK;
}

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  if (reserved || (coInit & ~kKnownFlags)) return E_INVALIDARG;
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  ThreadComState& state = tComState;
  if (state.initCount > 0 && state.model != model) return RPC_E_CHANGED_MODE;
  state.model = model;
  return state.initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (tComState.initCount > 0) --tComState.initCount;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD clsContext, LPVOID serverInfo, REFIID riid, LPVOID* ppv) {
  HRESULT hr = CheckCreationArguments(clsContext, ppv);
  if (FAILED(hr)) return hr;
  if (serverInfo) return E_INVALIDARG;

  if (ComCreateFunction create = BuiltinClasses::Instance().Find(rclsid)) {
    ComPtr<ClassFactory> factory = MakeComObject<ClassFactory>(create);
    return factory ? factory->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
  }
  std::u16string path;
  hr = ReadInprocServerPath(rclsid, &path);
  if (FAILED(hr)) return hr;
  return ServerCache::Instance().GetClassObject(path, rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv) {
  HRESULT hr = CheckCreationArguments(clsContext, ppv);
  if (FAILED(hr)) return hr;

  if (ComCreateFunction create = BuiltinClasses::Instance().Find(rclsid)) return create(outer, riid, ppv);
  ComPtr<IClassFactory> factory;
  hr = CoGetClassObject(rclsid, clsContext, nullptr, IID_PPV_ARGS(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() { ServerCache::Instance().FreeUnused(); }

HRESULT RegisterBuiltinClass(REFCLSID rclsid, ComCreateFunction create) {
  if (!create) return E_POINTER;
  BuiltinClasses::Instance().Set(rclsid, create);
  return S_OK;
}

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) {
  if (!block) return CoTaskMemAlloc(size);
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }
