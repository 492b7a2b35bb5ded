// CUnknown: the base of the runtime's COM objects (filters, pins, allocators, the graph
// manager), aggregation-aware.
//
// Every object has a non-delegating IUnknown (INonDelegatingUnknown: its own reference
// count and interface table) and answers the ordinary IUnknown calls of its interfaces by
// delegating to its owner: the outer object when it is aggregated, otherwise its own
// non-delegating IUnknown. DECLARE_IUNKNOWN writes those delegating methods into a class.
// `NonDelegatingUnknown()` is the IUnknown an aggregating outer object keeps; it is also
// what QueryInterface(IID_IUnknown) answers, so the object's identity is stable.
//
// A new object has a reference count of 0; the creator takes the first reference
// (NonDelegatingAddRef or a QueryInterface). The last NonDelegatingRelease deletes it.
//
// An object counts as a live object (ComModule, per module) of the module that compiled the
// call of CUnknown's constructor. For objects made directly from CUnknown that is the
// object's own module; the base filter and pin classes are compiled into the platform
// library, so a plugin's filter derived from them counts there, and a plugin that answers
// DllCanUnloadNow gives its filter classes a member whose inline constructor and destructor
// count in the plugin (ModuleObjectToken in platform/com/ComObject.h).
#pragma once

#include <atomic>

#include "platform/com/ComObject.h"
#include "platform/com/Unknown.h"
#include "platform/kernel/WinTypes.h"

class INonDelegatingUnknown {
 public:
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  // `name` is a debugging name (may be null); `outer` the aggregating object or null.
  ORX_MODULE_LOCAL CUnknown(LPCWSTR name, IUnknown* outer, HRESULT* phr = nullptr)
      : m_inner(this), m_pUnknown(outer ? outer : &m_inner), m_pObjectName(name) {
    ComModule::ObjectCreated();
  }
  ORX_MODULE_LOCAL virtual ~CUnknown() { ComModule::ObjectDestroyed(); }
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // The IUnknown ordinary calls are delegated to (outer object or own inner unknown).
  IUnknown* GetOwner() const { return m_pUnknown; }
  // The non-delegating IUnknown as an IUnknown pointer (what an aggregator holds).
  IUnknown* NonDelegatingUnknown() { return &m_inner; }
  LPCWSTR ObjectName() const { return m_pObjectName; }

 protected:
  std::atomic<LONG> m_cRef{0};

 private:
  // Forwards IUnknown calls to the object's non-delegating methods.
  class Inner final : public IUnknown {
   public:
    explicit Inner(CUnknown* self) : self_(self) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return self_->NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
    ULONG Release() override { return self_->NonDelegatingRelease(); }

   private:
    CUnknown* self_;
  };

  Inner m_inner;
  IUnknown* m_pUnknown;
  LPCWSTR m_pObjectName;
};

// Answers `unk` through *ppv with a reference (the helper of NonDelegatingQueryInterface).
HRESULT GetInterface(IUnknown* unk, void** ppv);

// The delegating IUnknown of a class derived from CUnknown and from COM interfaces.
#define DECLARE_IUNKNOWN                                                                                     \
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                                   \
  ULONG Release() override { return GetOwner()->Release(); }
