// KELPH264EncoderFilter.ax: the H.264 encoder. Registered with merit "do not use": the
// program creates it by CLSID only.
#include <iterator>

#include "components/h264enc/CH264EncoderFilter.h"
#include "filterdll/FilterDllModule.h"
#include "platform/dshow/MediaGuids.h"

namespace {

// Shared by the input and preview pins, so a change here alters what both register.
const AMOVIESETUP_MEDIATYPE kPictures[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}};
const AMOVIESETUP_MEDIATYPE kEncoded[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_H264Encoder}};

WCHAR kInputName[] = u"XForm In";
WCHAR kOutputName[] = u"XForm Out";
WCHAR kPreviewName[] = u"PreView";

// The order is input, encoded output, preview. kSetup takes its count from this array, so a pin
// added here is counted without another edit.
const AMOVIESETUP_PIN kPins[] = {
    RegisteredPin(kInputName, u"Output", kPictures),
    RegisteredPin(kOutputName, u"Input", kEncoded),
    RegisteredPin(kPreviewName, u"Input", kPictures),
};

const AMOVIESETUP_FILTER kSetup = {&CLSID_H264Encoder, u"H264Encoder", MERIT_DO_NOT_USE, UINT(std::size(kPins)), kPins};

const CFactoryTemplate kTemplates[] = {
    {u"H264Encoder", &CLSID_H264Encoder, &CH264EncoderFilter::CreateInstance, nullptr, &kSetup},
};

}  // namespace

// The span points into kTemplates, whose static storage outlives the call.
std::span<const CFactoryTemplate> FilterDllTemplates() { return kTemplates; }
