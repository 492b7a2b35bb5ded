// The factory template of qasf: the Windows Media ASF reader.
#include "components/splitter/SplitterClasses.h"
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() { return {&SplitterTemplate(SplitterClass::Asf), 1}; }
