// The filter mapper (CLSID_FilterMapper2): keeps filter registrations in the registry store
// (layout in FilterRegistrationStore.h) and filter categories under the category of
// categories.
//
// RegisterFilter accepts both forms of REGFILTER2: version 1 (pins with names, rendered,
// output, zero and many flags; the connects-to fields have no place in FilterData and are
// dropped) and version 2 (pin flags, instances, mediums and pin categories). A media type
// entry with a null major or minor type pointer is stored as GUID_NULL, the wildcard.
// Monikers and enumeration are not offered (FilterMapper.h of the runtime): RegisterFilter
// sets its moniker out-parameter to null and EnumMatchingFilters answers E_NOTIMPL.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/dshow/FilterMapper.h"

// The category that holds the filter categories themselves.
constexpr GUID kCategoryOfCategories = MakeGuid("DA4E3DA0-D07D-11D0-BD50-00A0C911CE86");

class CFilterMapper final : public ComObject<IFilterMapper2> {
 public:
  HRESULT CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) override;
  HRESULT UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override;
  HRESULT RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                         LPCOLESTR szInstance, const REGFILTER2* prf2) override;
  HRESULT EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
                              DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                              const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
                              const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
                              const CLSID* pPinCategoryOut) override;
};
