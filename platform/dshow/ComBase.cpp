/*
 * Implements the reference counting and IUnknown lookup that CUnknown's derived classes fall back
 * on for interfaces they don't answer.
 */
#include "platform/dshow/ComBase.h"

HRESULT GetInterface(IUnknown* unk, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = unk;
  unk->AddRef();
  return S_OK;
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) return GetInterface(&m_inner, ppv);
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return ULONG(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  // Kept in a local, as another thread may change m_cRef right after the decrement.
  LONG left = --m_cRef;
  if (left == 0) {
    // Guard against a re-entrant AddRef/Release pair during destruction deleting twice.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return ULONG(left);
}
