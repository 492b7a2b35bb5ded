// Registration of a DLL's filters: the COM class keys in the registry store and the filter
// mapper entry, written by DllRegisterServer and removed by DllUnregisterServer.
//
//   HKEY_CLASSES_ROOT\CLSID\{clsid}                  default value: the template's name
//   HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32   default value: the DLL's full path
//                                                    ThreadingModel: "Both"
//   the filter mapper: the template's name, merit, pins and media types, in the ordinary
//   DirectShow filter category (a previous registration of the CLSID is replaced)
//
// Registry failures answer HRESULT_FROM_WIN32 of the Win32 code, filter-mapper failures the
// mapper's HRESULT. A "not found" (0x80070002) from the mapper counts as success both when
// registering and unregistering; a missing class key counts as success when unregistering.
#pragma once

#include <string>

#include "filterdll/FilterDllModule.h"

// Writes both parts for every template of the module; the first failure is answered and
// the remaining steps are not done (the mapper is not touched after a registry failure).
HRESULT RegisterFilterDll(std::span<const CFactoryTemplate> templates, const std::u16string& dllPath);

// Removes the mapper entry, then the class key tree, for every template.
HRESULT UnregisterFilterDll(std::span<const CFactoryTemplate> templates);
