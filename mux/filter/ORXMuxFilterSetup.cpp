// The factory template of ORXMuxFilter.ax and the registration data the filter mapper
// receives: merit "do not use" (the program creates the filter by CLSID only), two
// inputs for VP8, the H.264 encoder's subtype and Vorbis, one MEDIATYPE_Stream output.
// The registered pin names are not the run-time names ("1", "2", "ORX Stream").
#include <iterator>

#include "filterdll/FilterDllModule.h"
#include "mux/MuxMediaType.h"
#include "mux/filter/CORXMuxFilter.h"
#include "platform/dshow/MediaGuids.h"

namespace {

constexpr GUID kSubtypeVp8 = MakeGuid("30385056-0000-0010-8000-00AA00389B71");  // 'VP80'

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {
    {&MEDIATYPE_Video, &kSubtypeVp8},
    {&MEDIATYPE_Video, &kMuxSubtypeH264Encoder},
    {&MEDIATYPE_Audio, &kMuxSubtypeVorbis},
};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Stream, &GUID_NULL}};

WCHAR kInputName[] = u"Input";
WCHAR kOutputName[] = u"Output";

const AMOVIESETUP_PIN kPins[] = {
    RegisteredPin(kInputName, u"Output", kInputTypes),
    RegisteredPin(kInputName, u"Output", kInputTypes),
    RegisteredPin(kOutputName, u"Input", kOutputTypes),
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_ORXMuxFilter, u"ORX Mux Filter", MERIT_DO_NOT_USE, UINT(std::size(kPins)),
                                   kPins};

const CFactoryTemplate kTemplates[] = {
    {u"ORX Mux Filter", &CLSID_ORXMuxFilter, &CORXMuxFilter::CreateInstance, nullptr, &kSetup},
};

}  // namespace

std::span<const CFactoryTemplate> FilterDllTemplates() { return kTemplates; }
