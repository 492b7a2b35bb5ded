// WMVDECOD: a catalogue file with no class of its own (its codecs are decoded by the classes of
// the other decoder files). It exists so that its registration succeeds; DllRegisterServer
// registers nothing.
#include "filterdll/FilterDllModule.h"

std::span<const CFactoryTemplate> FilterDllTemplates() { return {}; }
