// The factory template of VSFilter.dll and the registration data the filter mapper
// receives: merit "do not use" (the program creates the filter by CLSID only), a YV12 video
// input and output and the first subtitle input.
#include <iterator>

#include "components/subrender/CSubtitleRenderer.h"
#include "filterdll/FilterDllModule.h"
#include "platform/dshow/MediaGuids.h"

namespace {

const AMOVIESETUP_MEDIATYPE kVideoTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}};
const AMOVIESETUP_MEDIATYPE kSubtitleTypes[] = {{&MEDIATYPE_Subtitle, &GUID_NULL}, {&MEDIATYPE_Text, &GUID_NULL}};

WCHAR kInputName[] = u"XForm In";
WCHAR kOutputName[] = u"XForm Out";
WCHAR kSubtitleName[] = u"Input1";

const AMOVIESETUP_PIN kPins[] = {
    RegisteredPin(kInputName, u"XForm Out", kVideoTypes),
    RegisteredPin(kOutputName, u"XForm In", kVideoTypes),
    RegisteredPin(kSubtitleName, u"XForm Out", kSubtitleTypes),
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_SubtitleRenderer, u"vsfilter", MERIT_DO_NOT_USE, UINT(std::size(kPins)),
                                   kPins};

const CFactoryTemplate kTemplates[] = {
    {u"vsfilter", &CLSID_SubtitleRenderer, &CSubtitleRenderer::CreateInstance, nullptr, &kSetup},
};

}  // namespace

std::span<const CFactoryTemplate> FilterDllTemplates() { return kTemplates; }
