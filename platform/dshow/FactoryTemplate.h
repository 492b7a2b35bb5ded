// Class-factory templates and self-registration of filter setup data.
//
// A filter module describes each class it serves with a CFactoryTemplate: display name,
// CLSID, creation function (outer unknown and an HRESULT out-parameter in, the new
// object's CUnknown out, null on failure), optional initialisation routine and optional
// AMOVIESETUP_FILTER. CreateFromTemplate is the body of a class factory's CreateInstance
// over a template; CFactoryTemplateClassFactory is that factory (module-local, counting in
// the module's ComModule like every object of the module).
//
// Self-registration: AMovieSetupRegisterFilter2 turns an AMOVIESETUP_FILTER into a
// REGFILTER2 (version 1, one REGFILTERPINS per setup pin) and registers it with the given
// filter mapper in the ordinary filter category, or unregisters the CLSID. Unregistering a
// filter that was never registered counts as success (the mapper's
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) becomes S_OK). RegisterFilterSetup does the same
// with a mapper made by CoCreateInstance(CLSID_FilterMapper2) (the calling thread must have
// initialised COM).
#pragma once

#include <span>

#include "platform/com/ComObject.h"
#include "platform/dshow/ComBase.h"
#include "platform/dshow/FilterMapper.h"

typedef CUnknown* (*LPFNNewCOMObject)(IUnknown* pUnkOuter, HRESULT* phr);
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

struct CFactoryTemplate {
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  bool IsClassID(REFCLSID rclsid) const { return m_ClsID && *m_ClsID == rclsid; }
};

// Creates the template's object and answers its riid interface (one reference for the
// caller). With an outer unknown, riid must be IID_IUnknown (CLASS_E_NOAGGREGATION
// otherwise) and the answer is the object's non-delegating IUnknown. E_OUTOFMEMORY when the
// creation function answers null without an error of its own.
HRESULT CreateFromTemplate(const CFactoryTemplate& tmpl, IUnknown* outer, REFIID riid, void** ppv);

class ORX_MODULE_LOCAL CFactoryTemplateClassFactory final : public ComObject<IClassFactory> {
 public:
  explicit CFactoryTemplateClassFactory(const CFactoryTemplate* tmpl) : tmpl_(tmpl) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateFromTemplate(*tmpl_, outer, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override { return ComModule::LockServer(lock); }

 private:
  const CFactoryTemplate* tmpl_;
};

// The body of a module's DllGetClassObject over its templates: a class factory for a CLSID
// of `templates` (riid IID_IUnknown or IID_IClassFactory); CLASS_E_CLASSNOTAVAILABLE for
// another CLSID, E_NOINTERFACE for another riid.
ORX_MODULE_LOCAL inline HRESULT GetClassObjectFromTemplates(std::span<const CFactoryTemplate> templates,
                                                            REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const CFactoryTemplate& tmpl : templates) {
    if (!tmpl.IsClassID(rclsid)) continue;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    ComPtr<CFactoryTemplateClassFactory> factory = MakeComObject<CFactoryTemplateClassFactory>(&tmpl);
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* setup, IFilterMapper2* mapper, BOOL bRegister);
HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* setup, BOOL bRegister);
