// ComPtr<T>: an owning COM interface pointer.
//
// A ComPtr holds one reference to its interface: copying AddRefs, moving transfers,
// destruction and Reset Release. Attach takes over a reference the caller already owns;
// Detach hands the reference to the caller. GetAddressOf and ReleaseAndGetAddressOf serve
// out-parameters (`T**`) that return an owned reference, as QueryInterface does.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/com/Unknown.h"

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Adds a reference: the caller keeps its own.
  ComPtr(T* p) noexcept : p_(p) { AddRefHeld(); }
  ComPtr(const ComPtr& other) noexcept : p_(other.p_) { AddRefHeld(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) noexcept : p_(other.Get()) {
    AddRefHeld();
  }
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) noexcept {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(T* p) noexcept {
    ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // For an out-parameter on an empty ComPtr; the old reference, if any, would leak, so
  // use ReleaseAndGetAddressOf when the pointer may be set.
  T** GetAddressOf() noexcept { return &p_; }
  T* const* GetAddressOf() const noexcept { return &p_; }
  T** ReleaseAndGetAddressOf() noexcept {
    Reset();
    return &p_;
  }

  // Releases the held reference and becomes empty.
  void Reset() noexcept {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  // Takes over a reference the caller owns (no AddRef).
  void Attach(T* p) noexcept {
    Reset();
    p_ = p;
  }
  // Hands the reference to the caller (no Release) and becomes empty.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // Stores an AddRef'd copy in *out (the caller owns it); E_POINTER for null out.
  HRESULT CopyTo(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = p_;
    AddRefHeld();
    return S_OK;
  }
  // QueryInterface for riid into *out (the caller owns the result).
  HRESULT CopyTo(REFIID riid, void** out) const noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return p_ ? p_->QueryInterface(riid, out) : E_POINTER;
  }

  // QueryInterface for U. An empty ComPtr answers E_POINTER; a failure leaves *out empty.
  template <class U>
  HRESULT As(ComPtr<U>* out) const noexcept {
    if (!out) return E_POINTER;
    out->Reset();
    if (!p_) return E_POINTER;
    return p_->QueryInterface(IidOf<U>::Get(), reinterpret_cast<void**>(out->GetAddressOf()));
  }
  // The same, for callers that only need the pointer (empty on failure).
  template <class U>
  ComPtr<U> As() const noexcept {
    ComPtr<U> result;
    As(&result);
    return result;
  }

 private:
  void AddRefHeld() const noexcept {
    if (p_) p_->AddRef();
  }

  T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
  return a.Get() == b.Get();
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) noexcept {
  return a.Get() == nullptr;
}
template <class T, class U>
bool operator==(const ComPtr<T>& a, const U* b) noexcept {
  return a.Get() == b;
}
template <class T, class U>
bool operator<(const ComPtr<T>& a, const ComPtr<U>& b) noexcept {
  return a.Get() < b.Get();
}

// QueryInterface by type: `QueryInterfaceAs<IFoo>(unknown, &foo)`.
template <class U>
HRESULT QueryInterfaceAs(IUnknown* object, ComPtr<U>* out) {
  if (!out) return E_POINTER;
  out->Reset();
  if (!object) return E_POINTER;
  return object->QueryInterface(IidOf<U>::Get(), reinterpret_cast<void**>(out->GetAddressOf()));
}

// The IID and out-parameter pair of calls like CoCreateInstance or QueryInterface, for a
// raw `T**` or a `ComPtr<T>*` (whose old reference is released first):
//   ComPtr<IClassFactory> factory;
//   CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory));
template <class T>
struct OrxPpvTarget;
template <class T>
struct OrxPpvTarget<T*> {
  using Interface = T;
  static void** Out(T** pp) { return reinterpret_cast<void**>(pp); }
};
template <class T>
struct OrxPpvTarget<ComPtr<T>> {
  using Interface = T;
  static void** Out(ComPtr<T>* pp) { return reinterpret_cast<void**>(pp->ReleaseAndGetAddressOf()); }
};
#define IID_PPV_ARGS(pp)                                                               \
  IidOf<typename OrxPpvTarget<std::remove_pointer_t<decltype(pp)>>::Interface>::Get(), \
      OrxPpvTarget<std::remove_pointer_t<decltype(pp)>>::Out(pp)
