// Reference-counted COM objects, per-module counters and a generic class factory.
//
// Every module (the program, the platform library, each plugin) has its own ComModule
// counters: how many of its objects are alive and how many LockServer(TRUE) calls are
// outstanding. A plugin answers DllCanUnloadNow from them, and CoFreeUnusedLibraries
// unloads it only when both are zero, so no code of an unloaded plugin can still be called.
//
// Per module, not per process: the counters and every function that touches them are
// compiled into each module that includes this header with hidden visibility
// (ORX_MODULE_LOCAL). Without that, the dynamic linker would bind a plugin's calls to the
// first copy loaded in the process (the program's or the platform library's), and a
// plugin's DllCanUnloadNow would answer from another module's objects. Only members are
// hidden, not the ComObject type itself, so that classes deriving from it keep their
// default visibility without warnings. A server library's own classes with out-of-line
// members (its factory, say) are best marked ORX_MODULE_LOCAL too, or the library built
// with -fvisibility=hidden, for the same reason.
//
// ComObject<I1, I2, ...> implements IUnknown for a class that derives from the listed
// interfaces: QueryInterface answers IUnknown (through I1, so the identity is stable) and
// each listed interface; a class that offers more interfaces (say, the bases of a derived
// interface) overrides QueryInterface and falls back to ComObject's. A new object starts
// with a reference count of 0; MakeComObject hands it out as a ComPtr holding the first
// reference. The last Release deletes the object.
//
// The class factory creates objects through a creation function (ComCreateFunction) and
// counts as a live object itself while somebody holds it, because its code lives in the
// module too.
#pragma once

#include <atomic>
#include <new>
#include <span>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

#define ORX_MODULE_LOCAL __attribute__((visibility("hidden")))

// The calling module's live-object and server-lock counters.
class ORX_MODULE_LOCAL ComModule {
 public:
  static void ObjectCreated() noexcept { objects_.fetch_add(1); }
  static void ObjectDestroyed() noexcept { objects_.fetch_sub(1); }
  static void Lock() noexcept { locks_.fetch_add(1); }
  static void Unlock() noexcept { locks_.fetch_sub(1); }
  // The body of every class factory's IClassFactory::LockServer.
  static HRESULT LockServer(BOOL lock) noexcept {
    if (lock)
      Lock();
    else
      Unlock();
    return S_OK;
  }
  static LONG LiveObjects() noexcept { return objects_.load(); }
  static LONG Locks() noexcept { return locks_.load(); }
  // What DllCanUnloadNow answers: S_OK when nothing is alive and nothing is locked.
  static HRESULT CanUnloadNow() noexcept { return objects_.load() == 0 && locks_.load() == 0 ? S_OK : S_FALSE; }

 private:
  static inline std::atomic<LONG> objects_{0};
  static inline std::atomic<LONG> locks_{0};
};

// Makes an object count as a live object of the module whose code constructs it. An
// object built on base classes that are compiled into another module (the DirectShow base
// classes live in the platform library, so their CUnknown counts there) holds one of these
// as a member: its inline constructor and destructor are compiled into the object's own
// module, so that module's DllCanUnloadNow sees the object. (Members hidden, not the type,
// as for ComObject.)
class ModuleObjectToken {
 public:
  ORX_MODULE_LOCAL ModuleObjectToken() noexcept { ComModule::ObjectCreated(); }
  ORX_MODULE_LOCAL ~ModuleObjectToken() { ComModule::ObjectDestroyed(); }
  ModuleObjectToken(const ModuleObjectToken&) = delete;
  ModuleObjectToken& operator=(const ModuleObjectToken&) = delete;
};

template <class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ORX_MODULE_LOCAL HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (riid == IidOf<First>::Get()) {
      *ppv = static_cast<First*>(this);
    } else {
      (void)((riid == IidOf<Rest>::Get() ? (*ppv = static_cast<Rest*>(this), true) : false) || ...);
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ORX_MODULE_LOCAL ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
  ORX_MODULE_LOCAL ULONG Release() override {
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ORX_MODULE_LOCAL ComObject() noexcept { ComModule::ObjectCreated(); }
  ORX_MODULE_LOCAL virtual ~ComObject() { ComModule::ObjectDestroyed(); }

 private:
  std::atomic<ULONG> refs_{0};
};

// Creates a T and answers it holding the first reference (empty when out of memory).
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
  return ComPtr<T>(new (std::nothrow) T(std::forward<Args>(args)...));
}

// A creation function for a class that takes no constructor arguments and does not support
// aggregation: CLASS_E_NOAGGREGATION for a non-null outer, E_OUTOFMEMORY, or the answer of
// the new object's QueryInterface (the object is destroyed again when that fails).
template <class T>
HRESULT CreateComInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  ComPtr<T> object = MakeComObject<T>();
  if (!object) return E_OUTOFMEMORY;
  return object->QueryInterface(riid, ppv);
}

// A class factory over a creation function. CreateInstance passes the outer unknown
// through: the creation function decides whether it supports aggregation.
class ORX_MODULE_LOCAL ClassFactory final : public ComObject<IClassFactory> {
 public:
  explicit ClassFactory(ComCreateFunction create) noexcept : create_(create) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return create_(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override { return ComModule::LockServer(lock); }

 private:
  ComCreateFunction create_;
};

// One class a module serves.
struct ComClassEntry {
  CLSID clsid;
  ComCreateFunction create;
};

// The body of a module's DllGetClassObject: a new class factory for a CLSID of `classes`
// (riid IID_IUnknown or IID_IClassFactory); CLASS_E_CLASSNOTAVAILABLE for another CLSID,
// E_NOINTERFACE for another riid, E_POINTER for null ppv.
ORX_MODULE_LOCAL inline HRESULT GetClassObjectFromTable(std::span<const ComClassEntry> classes, REFCLSID rclsid,
                                                        REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const ComClassEntry& entry : classes) {
    if (entry.clsid != rclsid) continue;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    ComPtr<ClassFactory> factory = MakeComObject<ClassFactory>(entry.create);
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}
