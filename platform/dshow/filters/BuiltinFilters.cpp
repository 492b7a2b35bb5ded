// Makes the built-in filters creatable with CoCreateInstance without any registration: the
// platform library registers them in the built-in class table when it is loaded.
#include "platform/com/Com.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/filters/FilterMapper.h"
#ifdef ORX_DSHOW_BASE_CLASSES
#include "platform/dshow/filters/FileReader.h"
#include "platform/dshow/filters/FileWriter.h"
#endif

namespace {

#ifdef ORX_DSHOW_BASE_CLASSES
// Creation of a filter built on the runtime's base classes (no aggregation).
template <class Filter>
HRESULT CreateFilter(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) Filter(nullptr, &hr);
    if (!filter) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
    filter->NonDelegatingRelease();  // the caller's reference, if any, keeps it alive
    return hr;
}
#endif

struct BuiltinFilterRegistrar {
    BuiltinFilterRegistrar() {
        RegisterBuiltinClass(CLSID_FilterMapper2, CreateComInstance<CFilterMapper>);
#ifdef ORX_DSHOW_BASE_CLASSES
        RegisterBuiltinClass(CLSID_AsyncReader, CreateFilter<CFileReader>);
        RegisterBuiltinClass(CLSID_FileWriter, CreateFilter<CFileWriter>);
#endif
    }
};

const BuiltinFilterRegistrar registrar;

}  // namespace
