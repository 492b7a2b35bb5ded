// The factory template of Tempra.ax and the registration data the filter mapper receives:
// merit "do not use" (the program creates the filter by CLSID only), one YV12 video input
// and output. The filter itself accepts any type.
#include "filterdll/FilterDllModule.h"
#include "platform/dshow/MediaGuids.h"
#include "probe/CTempra.h"

namespace {

const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}};

WCHAR kInputName[] = u"Input";
WCHAR kOutputName[] = u"Output";

// Both pins: not rendered, not an output (as registered), zero allowed, not many,
// connects to any filter.
const AMOVIESETUP_PIN kPins[] = {
    {kInputName, FALSE, FALSE, TRUE, FALSE, &GUID_NULL, u"Output", 1, kTypes},
    {kOutputName, FALSE, FALSE, TRUE, FALSE, &GUID_NULL, u"Input", 1, kTypes},
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_Tempra, u"Tempra", MERIT_DO_NOT_USE, 2, kPins};

const CFactoryTemplate kTemplates[] = {
    {u"Tempra", &CLSID_Tempra, &CTempra::CreateInstance, nullptr, &kSetup},
};

}  // namespace

std::span<const CFactoryTemplate> FilterDllTemplates() { return kTemplates; }
