// The seven splitter classes as the plugin files register them: one factory template each
// (name, CLSID, creation function, registration data for the filter mapper).
#pragma once

#include "platform/dshow/FactoryTemplate.h"

enum class SplitterClass { RealMedia, Avi, Matroska, Mp4, Mpeg, Asf, Flv };

const CFactoryTemplate& SplitterTemplate(SplitterClass which);
