// Factory templates of the decoding components, for the plugin files' FilterDllTemplates:
// the class's name, its creation function and the registration data the filter mapper
// receives (merit "do not use": the program creates these filters by class id only).
#pragma once

#include "platform/dshow/FactoryTemplate.h"

// The template of a decoder role, the WMA decoder media object (no filter-mapper entry: it
// is not a filter) or the colour-space converter; `clsid` must be one of DecoderClsids.h.
CFactoryTemplate DecodingComponentTemplate(REFCLSID clsid);
