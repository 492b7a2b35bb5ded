/*
 * Turns filter registration calls into entries of the registration store. RegisterFilter converts
 * the caller's REGFILTER2, in either of its two versions, to a FilterRecord and writes it under a
 * category and an instance name. UnregisterFilter has to arrive at the same pair to delete that
 * entry, so both fall back to kLegacyFilterCategory and to InstanceName's default. A category is
 * itself stored as an entry, under kCategoryOfCategories.
 */
#include "platform/dshow/filters/FilterMapper.h"

#include "platform/dshow/filters/FilterRegistrationStore.h"

namespace {

std::vector<FilterMediaTypeRecord> MediaTypes(UINT count, const REGPINTYPES* types) {
  std::vector<FilterMediaTypeRecord> out;
  // A null array gives no types, whatever the count says. A null GUID pointer inside an entry
  // becomes GUID_NULL, so the entry is kept.
  for (UINT i = 0; types && i < count; ++i)
    out.push_back({types[i].clsMajorType ? *types[i].clsMajorType : GUID_NULL,
                   types[i].clsMinorType ? *types[i].clsMinorType : GUID_NULL});
  return out;
}

FilterPinRecord PinFromVersion1(const REGFILTERPINS& pin) {
  FilterPinRecord out;
  if (pin.strName) out.name = pin.strName;
  // Version 1 describes a pin with separate booleans: bMany and bOutput set give
  // REG_PINFLAG_B_MANY | REG_PINFLAG_B_OUTPUT. Instances, mediums and category keep their empty
  // defaults, as nothing here supplies them.
  out.flags = (pin.bZero ? REG_PINFLAG_B_ZERO : 0) | (pin.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
              (pin.bMany ? REG_PINFLAG_B_MANY : 0) | (pin.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
  out.mediaTypes = MediaTypes(pin.nMediaTypes, pin.lpMediaType);
  return out;
}

FilterPinRecord PinFromVersion2(const REGFILTERPINS2& pin) {
  FilterPinRecord out;
  out.flags = pin.dwFlags;
  out.instances = pin.cInstances;
  out.mediaTypes = MediaTypes(pin.nMediaTypes, pin.lpMediaType);
  for (UINT i = 0; pin.lpMedium && i < pin.nMediums; ++i)
    out.mediums.push_back({pin.lpMedium[i].clsMedium, pin.lpMedium[i].dw1, pin.lpMedium[i].dw2});
  // Copies the GUID itself, so the record does not depend on the caller's memory.
  if (pin.clsPinCategory) out.category = *pin.clsPinCategory;
  return out;
}

// E_INVALIDARG for an unknown version or a pin array missing behind a pin count.
HRESULT ToRecord(const REGFILTER2& in, FilterRecord* out) {
  // Pins are appended below, so the record has to arrive empty, as the new one from RegisterFilter
  // does.
  out->merit = in.dwMerit;
  // The version says which pair of pin fields is valid, cPins with rgPins or cPins2 with rgPins2,
  // so it is tested before either is read.
  if (in.dwVersion == 1) {
    if (in.cPins && !in.rgPins) return E_INVALIDARG;
    for (ULONG i = 0; i < in.cPins; ++i) out->pins.push_back(PinFromVersion1(in.rgPins[i]));
    return S_OK;
  }
  if (in.dwVersion == 2) {
    if (in.cPins2 && !in.rgPins2) return E_INVALIDARG;
    for (ULONG i = 0; i < in.cPins2; ++i) out->pins.push_back(PinFromVersion2(in.rgPins2[i]));
    return S_OK;
  }
  return E_INVALIDARG;
}

std::u16string InstanceName(LPCOLESTR instance, REFCLSID filter) {
  // A null and an empty instance name both become the filter's CLSID as text, so a filter
  // registered without a name can be removed without one.
  return instance && *instance ? std::u16string(instance) : GuidToString(filter);
}

}  // namespace

HRESULT CFilterMapper::CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) {
  return WriteCategoryRegistration(kCategoryOfCategories, clsidCategory, dwCategoryMerit,
                                   Description ? Description : u"");
}

HRESULT CFilterMapper::UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) {
  return DeleteFilterRegistration(pclsidCategory ? *pclsidCategory : kLegacyFilterCategory,
                                  InstanceName(szInstance, Filter));
}

HRESULT CFilterMapper::RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                      const CLSID* pclsidCategory, LPCOLESTR szInstance, const REGFILTER2* prf2) {
  if (ppMoniker) *ppMoniker = nullptr;
  if (!Name || !prf2) return E_POINTER;
  FilterRegistration registration;
  registration.friendlyName = Name;
  registration.clsid = clsidFilter;
  // The conversion finishes before the store is touched, so an invalid description leaves an
  // existing registration as it was.
  HRESULT hr = ToRecord(*prf2, &registration.record);
  if (FAILED(hr)) return hr;
  return WriteFilterRegistration(pclsidCategory ? *pclsidCategory : kLegacyFilterCategory,
                                 InstanceName(szInstance, clsidFilter), registration);
}

HRESULT CFilterMapper::EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                           const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                           const REGPINMEDIUM*, const CLSID*) {
  if (ppEnum) *ppEnum = nullptr;
  return E_NOTIMPL;
}
