// The factory template of Tempra.ax and the registration data the filter mapper receives:
// merit "do not use" (the program creates the filter by CLSID only), one YV12 video input
// and output. The filter itself accepts any type.
#include <iterator>

#include "filterdll/FilterDllModule.h"
#include "platform/dshow/MediaGuids.h"
#include "probe/CTempra.h"

namespace {

const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}};

WCHAR kInputName[] = u"Input";
WCHAR kOutputName[] = u"Output";

const AMOVIESETUP_PIN kPins[] = {
    RegisteredPin(kInputName, u"Output", kTypes),
    RegisteredPin(kOutputName, u"Input", kTypes),
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_Tempra, u"Tempra", MERIT_DO_NOT_USE, UINT(std::size(kPins)), kPins};

const CFactoryTemplate kTemplates[] = {
    {u"Tempra", &CLSID_Tempra, &CTempra::CreateInstance, nullptr, &kSetup},
};

}  // namespace

std::span<const CFactoryTemplate> FilterDllTemplates() { return kTemplates; }
