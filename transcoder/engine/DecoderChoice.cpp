/*
 * Maps the probed classes of a source and the subtype of its audio to the reader, splitter and
 * decoders for the graph. Container and video classes are matched by number in code, audio
 * subtypes by a search through a table. An unknown container or video class is reported to the
 * caller, while an unknown audio subtype still gets a decoder. The results refer to the constants
 * in graph_filters, so callers own nothing.
 */
#include "transcoder/engine/DecoderChoice.h"

#include "platform/dshow/MediaGuids.h"

#include <vector>

namespace {

using namespace graph_filters;

struct SubtypeEntry {
  GUID subtype;
  const char* name;  // for reading the table; not used by the choice
};

struct SubtypeList {
  std::vector<SubtypeEntry> entries;
  const GraphFilter* decoder;
};

constexpr GUID Tag(DWORD tag) { return FourccSubtype(tag); }
// The array bound admits exactly four characters and the terminator, so a code such as "raw "
// needs its trailing space.
constexpr GUID Fourcc(const char (&code)[5]) { return FourccSubtype(MakeFourcc(code[0], code[1], code[2], code[3])); }

// The vectors are filled during static initialisation, so ChooseAudioDecoder must not be called
// from another file's static initialiser.
const SubtypeList kAudioSubtypeLists[] = {
    {{{Tag(0x00FF), "AAC"}}, &kAacDecoder},
    {{{Tag(0x2000), "AC30"}, {Tag(0x2001), "AC31"}}, &kMpaDecoder},
    {{{MEDIASUBTYPE_DOLBY_AC3, "DOLBY_AC3"},
      {Tag(0x0011), "IMA_WMA"},
      {Fourcc("samr"), "AMR0"},
      {Fourcc("AMVA"), "AMVA "},
      {Fourcc("twos"), "PCM_TWOS"},
      {Fourcc("sowt"), "PCM_SOWT"},
      {Fourcc("raw "), "PCM_raw"},
      {Fourcc("RAW "), "PCM_RAW"},
      {MakeGuid("8D2FD10B-5841-4A6B-8905-588FEC1ADED9"), "Vorbis2"},
      {Fourcc("ulaw"), "ulaw"},
      {Fourcc("ULAW"), "ULAW "},
      {Tag(0x0055), "MP3"},
      {Tag(0x0045), "Raw"},
      {MEDIASUBTYPE_DTS, "DTS"},
      {MEDIASUBTYPE_DVD_LPCM_AUDIO, "DVD_LPCM_AUDIO"}},
     &kGeneralAudioDecoder},
    {{{Fourcc("14_4"), "14_4"},
      {Fourcc("28_8"), "28_8"},
      {Fourcc("ATRC"), "ATRC"},
      {Fourcc("COOK"), "COOK"},
      {Fourcc("DNET"), "DNET"},
      {Fourcc("SIPR"), "SIPR"},
      {Fourcc("RAAC"), "RAAC"}},
     &kRealAudioDecoder},
    {{{Tag(0x0160), "WMA1"}, {Tag(0x0161), "WMAudioV8"}, {Tag(0x0162), "WMAudioV9"}, {Tag(0x0163), "WMAudio_Lossless"}},
     &kWmaDecoderWrapper},
};

}  // namespace

bool ChooseSource(SourceFormatKind kind, SourceChoice& choice) {
  switch (kind) {
    case 1:
      choice = {&kFileReader, &kRealMediaSplitter};
      return true;
    case 2:
      choice = {nullptr, &kAviSplitter};
      return true;
    case 3:
      choice = {nullptr, &kMatroskaSplitter};
      return true;
    case 4:
    case 6:
      choice = {&kFileReader, &kMp4Splitter};
      return true;
    case 7:
    case 8:
    case 10:
    case 11:
    case 16:
      choice = {&kFileReader, &kMpegSplitter};
      return true;
    case 14:
      choice = {nullptr, &kAsfReader};
      return true;
    case 23:
      choice = {&kFileReader, &kFlvSplitter};
      return true;
    default:
      // choice is left untouched here, so it must not be relied on after a false answer.
      return false;
  }
}

// The ranges do not overlap, so the order of the tests is free. Gaps answer null, for example 3,
// 9, 20 and 22 to 30.
const GraphFilter* ChooseVideoDecoder(VideoCodecKind kind) {
  if (kind == 0 || kind == 1) return &kMpeg2Decoder;
  if (kind == 2 || kind == 4 || kind == 7 || kind == 8 || kind == 10 || (kind >= 31 && kind <= 53))
    return &kGeneralVideoDecoder;
  if ((kind >= 15 && kind <= 19) || kind == 21) return &kMpcVideoDecoder;
  if (kind == 5 || kind == 6) return &kAvcDecoder;
  if (kind >= 11 && kind <= 14) return &kRealVideoDecoder;
  return nullptr;
}

const GraphFilter& ChooseAudioDecoder(REFGUID subtype) {
  for (const SubtypeList& list : kAudioSubtypeLists)
    for (const SubtypeEntry& entry : list.entries)
      if (entry.subtype == subtype) return *list.decoder;
  return kGeneralAudioDecoder;
}
