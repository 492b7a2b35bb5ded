/*
 * Builds the object a template describes and hands out the requested interface, and separately
 * enters a filter's setup data in the filter mapper or removes it. RegisterFilterSetup only
 * obtains the mapper and leaves the work to AMovieSetupRegisterFilter2.
 */
#include "platform/dshow/FactoryTemplate.h"

#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/ClassIds.h"

HRESULT CreateFromTemplate(const CFactoryTemplate& tmpl, IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  CUnknown* object = tmpl.m_lpfnNew(outer, &hr);
  if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  // Hold the object while asking: a failed query (or a failed constructor) destroys it.
  object->NonDelegatingAddRef();
  // A creation function can return an object and still report failure in hr; the query is then
  // skipped and *ppv stays null.
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* setup, IFilterMapper2* mapper, BOOL bRegister) {
  if (!setup || !setup->clsID || !mapper) return E_POINTER;
  if (!bRegister) {
    HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
  }
  REGFILTER2 rf2{};
  // Version 1 makes the mapper read cPins and rgPins. The setup's pin array is passed on without a
  // copy, so it must stay valid during the call.
  rf2.dwVersion = 1;
  rf2.dwMerit = setup->dwMerit;
  rf2.cPins = setup->nPins;
  rf2.rgPins = setup->lpPin;
  IMoniker* moniker = nullptr;
  return mapper->RegisterFilter(*setup->clsID, setup->strName, &moniker, &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
}

HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* setup, BOOL bRegister) {
  ComPtr<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(mapper.GetAddressOf()));
  if (FAILED(hr)) return hr;
  return AMovieSetupRegisterFilter2(setup, mapper.Get(), bRegister);
}
