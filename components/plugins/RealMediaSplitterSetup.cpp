// The factory template of RealMediaSplitter: the RealMedia splitter.
#include "components/splitter/SplitterClasses.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() { return {&SplitterTemplate(SplitterClass::RealMedia), 1}; }
