/*
 * Describes the decoding components for a class factory: how each is created and, for the filters,
 * the pins and media types it registers. DecodingComponentTemplate looks a class id up in kEntries
 * and returns a template whose pointers lead into the constant tables here.
 */
#include "components/decoder/DecoderTemplates.h"

#include <array>
#include <cstdlib>
#include <iterator>

#include "components/decoder/CAvDecoderFilter.h"
#include "components/decoder/CColorSpaceConverter.h"
#include "components/decoder/CWmaDecoderDmo.h"
#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/MediaGuids.h"

namespace {

// Not const, because the pin name field of AMOVIESETUP_PIN is a pointer to writable characters.
WCHAR kInputName[] = u"XForm In";
WCHAR kOutputName[] = u"XForm Out";

// A GUID_NULL subtype stands for any subtype of the major type.
const AMOVIESETUP_MEDIATYPE kAnyVideo[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kAnyAudio[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kPictures[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},
                                           {&MEDIATYPE_Video, &MEDIASUBTYPE_I420},
                                           {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
const AMOVIESETUP_MEDIATYPE kPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

// Taking the arrays by reference lets the compiler supply their lengths, so the registered type
// count follows the table: three for kPictures.
template <size_t In, size_t Out>
constexpr std::array<AMOVIESETUP_PIN, 2> TransformPins(const AMOVIESETUP_MEDIATYPE (&in)[In],
                                                       const AMOVIESETUP_MEDIATYPE (&out)[Out]) {
  return {{{kInputName, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, UINT(In), in},
           {kOutputName, FALSE, TRUE, FALSE, FALSE, &GUID_NULL, nullptr, UINT(Out), out}}};
}

// These stay at namespace scope because the entries keep pointers to their elements.
const std::array<AMOVIESETUP_PIN, 2> kVideoDecoderPins = TransformPins(kAnyVideo, kPictures);
const std::array<AMOVIESETUP_PIN, 2> kAudioDecoderPins = TransformPins(kAnyAudio, kPcm);
const std::array<AMOVIESETUP_PIN, 2> kConverterPins = TransformPins(kPictures, kPictures);

// A `setup` with a null clsID marks a component without filter registration data.
struct Entry {
  const CLSID* clsid;
  const WCHAR* name;
  LPFNNewCOMObject create;
  AMOVIESETUP_FILTER setup;
};

// The class id is a template argument because the creation function is not passed one; each id
// thus gets a Create of its own that knows its role.
template <const CLSID* Id>
constexpr Entry Decoder(const WCHAR* name, bool video) {
  const auto& pins = video ? kVideoDecoderPins : kAudioDecoderPins;
  // MERIT_DO_NOT_USE keeps the filter out of automatic graph building, so it has to be created by
  // class id.
  return {Id, name, &CAvDecoderFilter::Create<Id>, {Id, name, MERIT_DO_NOT_USE, UINT(pins.size()), pins.data()}};
}

// The decoder rows repeat the class ids and names of kRoles in DecoderRoles.cpp, so a change to a
// role belongs in both tables.
const Entry kEntries[] = {
    Decoder<&CLSID_AacDecoder>(u"Core-AAC", false),
    Decoder<&CLSID_MpegAudioDecoder>(u"MPA A-Deocder", false),
    Decoder<&CLSID_GeneralAudioDecoder>(u"ffdeshow A-Deocder", false),
    Decoder<&CLSID_RealAudioDecoder>(u"rmvb A-Deocder", false),
    Decoder<&CLSID_Mpeg2VideoDecoder>(u"MPC MPEG2 Decoder", true),
    Decoder<&CLSID_GeneralVideoDecoder>(u"ffdeshow V-Decoder", true),
    Decoder<&CLSID_MpcVideoDecoder>(u"MPCVedioDecoder", true),
    Decoder<&CLSID_AvcDecoder>(u"Core-AVC", true),
    Decoder<&CLSID_RealVideoDecoder>(u"rmvb V-Decoder", true),
    {&CLSID_ColorSpaceConverter,
     u"color conver Source",
     &CColorSpaceConverter::CreateInstance,
     {&CLSID_ColorSpaceConverter, u"color conver Source", MERIT_DO_NOT_USE, UINT(kConverterPins.size()),
      kConverterPins.data()}},
    {&CLSID_WmaDecoderDmo, u"WMA decoder DMO", &CWmaDecoderDmo::CreateInstance, {}},
};

}  // namespace

CFactoryTemplate DecodingComponentTemplate(REFCLSID clsid) {
  for (const Entry& entry : kEntries) {
    if (*entry.clsid != clsid) continue;
    // The media object has an empty setup and so gets null here, which leaves it without filter
    // registration data.
    return {entry.name, entry.clsid, entry.create, nullptr, entry.setup.clsID ? &entry.setup : nullptr};
  }
  std::abort();  // a plugin table names a class id of no decoding component: a build mistake
}
