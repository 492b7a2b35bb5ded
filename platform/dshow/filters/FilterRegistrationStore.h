// Where the filter mapper keeps its registrations: the registry store under
// HKEY_CLASSES_ROOT, one key per registered filter instance,
//
//   CLSID\{category}\Instance\{instance}
//       FriendlyName  REG_SZ      the filter's name
//       CLSID         REG_SZ      the filter's CLSID, "{...}"
//       FilterData    REG_BINARY  merit, pins and media types (FilterData.h)
//
// The instance name is the filter's CLSID in braces unless the caller names one. Filters
// registered without a category go into the legacy DirectShow filter category
// {083863F1-70DE-11D0-BD40-00A0C911CE86}. Writing a registration first removes whatever
// else the instance key holds, so registering again replaces the previous registration
// instead of merging with it; registering an identical one again changes nothing on disk.
#pragma once

#include <optional>
#include <string>

#include "platform/com/Guid.h"
#include "platform/dshow/filters/FilterData.h"

constexpr GUID kLegacyFilterCategory = MakeGuid("083863F1-70DE-11D0-BD40-00A0C911CE86");

struct FilterRegistration {
  std::u16string friendlyName;
  CLSID clsid{};
  FilterRecord record;
};

// "CLSID\{category}\Instance\{instance}"
std::u16string FilterInstanceKeyPath(REFGUID category, const std::u16string& instance);

// S_OK, or the registry failure as HRESULT_FROM_WIN32(code).
HRESULT WriteFilterRegistration(REFGUID category, const std::u16string& instance,
                                const FilterRegistration& registration);

// A filter category under `categoryOfCategories`: the key
// "CLSID\{categoryOfCategories}\Instance\{category}" with FriendlyName (the description),
// CLSID (the category, "{...}") and Merit (REG_DWORD). S_OK, or the registry failure as
// HRESULT_FROM_WIN32(code).
HRESULT WriteCategoryRegistration(REFGUID categoryOfCategories, REFCLSID category, DWORD merit,
                                  const std::u16string& description);

// S_OK; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (0x80070002) when nothing is registered
// under that instance; another registry failure as HRESULT_FROM_WIN32(code).
HRESULT DeleteFilterRegistration(REFGUID category, const std::u16string& instance);

// The registration, or nothing when the key is missing or its values are damaged.
std::optional<FilterRegistration> ReadFilterRegistration(REFGUID category, const std::u16string& instance);
