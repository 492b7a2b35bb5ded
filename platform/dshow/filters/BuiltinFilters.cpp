// Makes the built-in filters creatable with CoCreateInstance without any registration: the
// platform library registers them in the built-in class table when it is loaded.
#include <new>

#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/filters/DmoWrapperFilter.h"
#include "platform/dshow/filters/FileReader.h"
#include "platform/dshow/filters/FileWriter.h"
#include "platform/dshow/filters/FilterMapper.h"
#include "platform/dshow/filters/VideoRenderer.h"

namespace {

// Hands out a new filter built on the runtime's base classes through `riid`; the caller's
// reference, if any, is the only one left.
template <class Filter>
HRESULT Hand(Filter* filter, HRESULT hr, REFIID riid, void** ppv) {
  if (!filter) return E_OUTOFMEMORY;
  filter->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

// Creation of a filter built on the runtime's base classes (no aggregation).
template <class Filter>
HRESULT CreateFilter(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) Filter(nullptr, &hr);
  return Hand(filter, hr, riid, ppv);
}

// The video renderers: one filter class under two class ids.
template <const CLSID& clsid>
HRESULT CreateVideoRenderer(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) CVideoRenderer(clsid, nullptr, &hr);
  return Hand(filter, hr, riid, ppv);
}

struct BuiltinFilterRegistrar {
  BuiltinFilterRegistrar() {
    RegisterBuiltinClass(CLSID_FilterMapper2, CreateComInstance<CFilterMapper>);
    RegisterBuiltinClass(CLSID_AsyncReader, CreateFilter<CFileReader>);
    RegisterBuiltinClass(CLSID_FileWriter, CreateFilter<CFileWriter>);
    RegisterBuiltinClass(CLSID_DMOWrapperFilter, CreateFilter<CDmoWrapperFilter>);
    RegisterBuiltinClass(CLSID_VideoMixingRenderer, CreateVideoRenderer<CLSID_VideoMixingRenderer>);
    RegisterBuiltinClass(CLSID_VideoRendererDefault, CreateVideoRenderer<CLSID_VideoRendererDefault>);
  }
};

const BuiltinFilterRegistrar registrar;

}  // namespace
