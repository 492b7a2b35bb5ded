// VP8EncFilter.ax: the VP8 encoder. Registered with merit "do not use": the program creates
// it by CLSID only.
#include <iterator>

#include "components/vp8enc/CVp8EncoderFilter.h"
#include "filterdll/FilterDllModule.h"
#include "platform/dshow/MediaGuids.h"

namespace {

// Listed for both the input and the preview pin; kEncoded belongs to the output pin alone.
const AMOVIESETUP_MEDIATYPE kPictures[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}};
const AMOVIESETUP_MEDIATYPE kEncoded[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_VP80}};

WCHAR kInputName[] = u"XForm In";
WCHAR kOutputName[] = u"VP8 Video";
WCHAR kPreviewName[] = u"~Preview";

const AMOVIESETUP_PIN kPins[] = {
    RegisteredPin(kInputName, u"Output", kPictures),
    RegisteredPin(kOutputName, u"Input", kEncoded),
    RegisteredPin(kPreviewName, u"Input", kPictures),
};

// Holds a pointer to kPins, not a copy, so the pin table must live as long as this entry.
const AMOVIESETUP_FILTER kSetup = {&CLSID_Vp8Encoder, u"Vp8Encoder", MERIT_DO_NOT_USE, UINT(std::size(kPins)), kPins};

// The class ID stands here and in kSetup; both must stay the same, or registration and creation
// would name different filters.
const CFactoryTemplate kTemplates[] = {
    {u"Vp8Encoder", &CLSID_Vp8Encoder, &CVp8EncoderFilter::CreateInstance, nullptr, &kSetup},
};

}  // namespace

std::span<const CFactoryTemplate> FilterDllTemplates() { return kTemplates; }
