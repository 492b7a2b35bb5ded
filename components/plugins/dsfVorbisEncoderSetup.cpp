// dsfVorbisEncoder.ax: the Vorbis encoder. Registered with merit "do not use": the program
// creates it by CLSID only.
#include <iterator>

#include "components/vorbisenc/CVorbisEncoderFilter.h"
#include "filterdll/FilterDllModule.h"
#include "platform/dshow/MediaGuids.h"

namespace {

// Each media type pairs a major type with a subtype; the input takes PCM and the output gives
// Vorbis, so the two pins share no type.
const AMOVIESETUP_MEDIATYPE kPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const AMOVIESETUP_MEDIATYPE kEncoded[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_VorbisEncoded}};

WCHAR kInputName[] = u"XForm In";
WCHAR kOutputName[] = u"XForm Out";

// The entry count in kSetup is taken from this array, so a pin added here is registered without a
// second edit.
const AMOVIESETUP_PIN kPins[] = {
    RegisteredPin(kInputName, u"Output", kPcm),
    RegisteredPin(kOutputName, u"Input", kEncoded),
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_VorbisEncoder, u"oggEncoder", MERIT_DO_NOT_USE, UINT(std::size(kPins)),
                                   kPins};

// The null field is the optional load and unload routine, which this filter does without.
const CFactoryTemplate kTemplates[] = {
    {u"oggEncoder", &CLSID_VorbisEncoder, &CVorbisEncoderFilter::CreateInstance, nullptr, &kSetup},
};

}  // namespace

std::span<const CFactoryTemplate> FilterDllTemplates() { return kTemplates; }
