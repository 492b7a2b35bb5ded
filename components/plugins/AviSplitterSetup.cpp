// The factory template of AviSplitter: the AVI source-splitter.
#include "components/splitter/SplitterClasses.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() { return {&SplitterTemplate(SplitterClass::Avi), 1}; }
