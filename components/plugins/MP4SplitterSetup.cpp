// The factory template of MP4Splitter: the MP4 splitter.
#include "components/splitter/SplitterClasses.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() { return {&SplitterTemplate(SplitterClass::Mp4), 1}; }
