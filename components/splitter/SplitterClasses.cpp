/*
 * Builds the factory templates from seven constant records. Each record is a template argument, so
 * Create, kSetup and kTemplate are instantiated once per kind, and a plain function pointer
 * without any state still passes the right kind to CSplitterFilter::Create. SplitterTemplate then
 * picks the finished template by enum value.
 */
#include "components/splitter/SplitterClasses.h"

#include <iterator>

#include "components/splitter/SplitterClsids.h"
#include "components/splitter/SplitterFilter.h"
#include "filterdll/FilterDllModule.h"
#include "platform/dshow/MediaGuids.h"

namespace {

// The two flags are sourceSplitter, which leaves out the input pin and offers IFileSourceFilter,
// and streamSelect, which puts audio and subtitle streams on shared pins.
const SplitterKind kRealMedia{&CLSID_RealMediaSplitter, u"RealMedia Splitter", false, false};
const SplitterKind kAvi{&CLSID_AviSourceSplitter, u"AVI Source Splitter", true, false};
const SplitterKind kMatroska{&CLSID_MatroskaSourceSplitter, u"Matroska Source Splitter", true, false};
const SplitterKind kMp4{&CLSID_Mp4Splitter, u"MP4 Splitter", false, false};
const SplitterKind kMpeg{&CLSID_MpegSplitter, u"MPEG Splitter", false, true};
const SplitterKind kAsf{&CLSID_WMAsfReader, u"ASF Reader", true, false};
const SplitterKind kFlv{&CLSID_FlvSplitter, u"FLV Splitter", false, false};

template <const SplitterKind& kind>
CUnknown* Create(IUnknown* outer, HRESULT* phr) {
  return CSplitterFilter::Create(kind, outer, phr);
}

// Registration: splitters with an input pin take a byte stream and give any type;
// source-splitters only give.
const AMOVIESETUP_MEDIATYPE kStreamTypes[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kAnyTypes[] = {{&GUID_NULL, &GUID_NULL}};
WCHAR kInputName[] = u"Input";
WCHAR kOutputName[] = u"Output";
const AMOVIESETUP_PIN kPullPins[] = {
    RegisteredPin(kInputName, u"Output", kStreamTypes),
    {kOutputName, FALSE, TRUE, TRUE, TRUE, &GUID_NULL, u"Input", 1, kAnyTypes},
};
const AMOVIESETUP_PIN kSourcePins[] = {
    {kOutputName, FALSE, TRUE, TRUE, TRUE, &GUID_NULL, u"Input", 1, kAnyTypes},
};

// Pin count and pin array must be chosen by the same flag: one entry of kSourcePins, or two of
// kPullPins.
template <const SplitterKind& kind>
const AMOVIESETUP_FILTER kSetup = {kind.clsid, kind.name, MERIT_NORMAL,
                                   kind.sourceSplitter ? UINT(std::size(kSourcePins)) : UINT(std::size(kPullPins)),
                                   kind.sourceSplitter ? kSourcePins : kPullPins};

template <const SplitterKind& kind>
const CFactoryTemplate kTemplate = {kind.name, kind.clsid, &Create<kind>, nullptr, &kSetup<kind>};

}  // namespace

const CFactoryTemplate& SplitterTemplate(SplitterClass which) {
  switch (which) {
    case SplitterClass::RealMedia:
      return kTemplate<kRealMedia>;
    case SplitterClass::Avi:
      return kTemplate<kAvi>;
    case SplitterClass::Matroska:
      return kTemplate<kMatroska>;
    case SplitterClass::Mp4:
      return kTemplate<kMp4>;
    case SplitterClass::Mpeg:
      return kTemplate<kMpeg>;
    case SplitterClass::Asf:
      return kTemplate<kAsf>;
    case SplitterClass::Flv:
      // Leaves the switch for the final return, which also answers a value outside the
      // enumeration, so the function has a valid reference to return on every path.
      break;
  }
  return kTemplate<kFlv>;
}
