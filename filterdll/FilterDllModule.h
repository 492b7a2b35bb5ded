// What one filter DLL serves: its factory templates, one per filter class (name, CLSID,
// creation function, setup data for the filter mapper).
//
// Each DLL defines FilterDllTemplates() once, next to its filter's registration data. The
// server code of this folder is compiled into every DLL, so each DLL answers from its own
// table and counts its own objects and server locks (ComModule is per module).
#pragma once

#include <cstddef>
#include <span>

#include "platform/dshow/FactoryTemplate.h"
#include "platform/dshow/FilterMapper.h"

// Defined by each DLL.
std::span<const CFactoryTemplate> FilterDllTemplates();

// A pin as both DLLs register theirs: not rendered, not an output (as registered), zero
// allowed, not many, connecting to any filter's pin connectsToPin; the type count is the
// array's.
template <size_t N>
constexpr AMOVIESETUP_PIN RegisteredPin(LPWSTR name, const WCHAR* connectsToPin,
                                        const AMOVIESETUP_MEDIATYPE (&types)[N]) {
  return {name, FALSE, FALSE, TRUE, FALSE, &GUID_NULL, connectsToPin, UINT(N), types};
}
