// The factory template of MpegSplitter: the MPEG splitter (with stream selection).
#include "components/splitter/SplitterClasses.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() { return {&SplitterTemplate(SplitterClass::Mpeg), 1}; }
