// What one filter DLL serves: its factory templates, one per filter class (name, CLSID,
// creation function, setup data for the filter mapper).
//
// Each DLL defines FilterDllTemplates() once, next to its filter's registration data. The
// server code of this folder is compiled into every DLL, so each DLL answers from its own
// table and counts its own objects and server locks (ComModule is per module).
#pragma once

#include <span>

#include "platform/dshow/FactoryTemplate.h"

// Defined by each DLL.
std::span<const CFactoryTemplate> FilterDllTemplates();
