// The factory template of KelpPostVideoEx.ax and the registration data the filter mapper
// receives: merit "do not use" (the program creates the filter by CLSID only), one YV12
// video input and output.
#include <iterator>

#include "components/postvideo/CPostVideoFilter.h"
#include "filterdll/FilterDllModule.h"
#include "platform/dshow/MediaGuids.h"

namespace {

const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}};

WCHAR kInputName[] = u"XForm In";
WCHAR kOutputName[] = u"XForm Out";

const AMOVIESETUP_PIN kPins[] = {
    RegisteredPin(kInputName, u"XForm Out", kTypes),
    RegisteredPin(kOutputName, u"XForm In", kTypes),
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_PostVideo, u"PostvideoEx", MERIT_DO_NOT_USE, UINT(std::size(kPins)), kPins};

const CFactoryTemplate kTemplates[] = {
    {u"PostvideoEx", &CLSID_PostVideo, &CPostVideoFilter::CreateInstance, nullptr, &kSetup},
};

}  // namespace

std::span<const CFactoryTemplate> FilterDllTemplates() { return kTemplates; }
