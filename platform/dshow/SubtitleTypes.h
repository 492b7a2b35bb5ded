// How subtitle streams travel between a splitter and a subtitle renderer: media types of
// major type MEDIATYPE_Subtitle (or MEDIATYPE_Text for plain text) with one of the subtypes
// below, and a SUBTITLEINFO format block followed by the codec's private data.
//
// Samples carry one subtitle each, with its start and stop time:
//   - UTF8: the text of one cue (SubRip markup allowed), UTF-8;
//   - SSA / ASS: one event in the Matroska form "ReadOrder,Layer,Style,Name,MarginL,
//     MarginR,MarginV,Effect,Text"; the private data is the script header (sections up to
//     and including the [Events] format line);
//   - VOBSUB: one DVD subtitle packet; the private data is the .idx text (size, palette);
//   - LavSubtitle: any other subtitle codec libavcodec decodes (Blu-ray PGS, DVB, ...), one
//     packet as the container stores it; the subtype's first 32-bit field is the
//     libavcodec codec id;
//   - MEDIATYPE_Text with any subtype: one line of plain UTF-8 text.
#pragma once

#include <cstddef>

#include "platform/com/Guid.h"
#include "platform/kernel/WinTypes.h"

constexpr GUID FORMAT_SubtitleInfo = MakeGuid("A33D2F7D-96BC-4337-B23B-A8B9FBC295E9");
constexpr GUID MEDIASUBTYPE_UTF8 = MakeGuid("87C0B230-03A8-4FDF-8010-B27A5848200D");
constexpr GUID MEDIASUBTYPE_SSA = MakeGuid("3020560F-255A-4DDC-806E-6C5CC6DCD70A");
constexpr GUID MEDIASUBTYPE_ASS = MakeGuid("326444F7-686F-47FF-A4B2-C8C96307B4C2");
constexpr GUID MEDIASUBTYPE_VOBSUB = MakeGuid("F7239E31-9599-4E43-8DD5-FBAF75CF37F1");
constexpr GUID MEDIASUBTYPE_LavSubtitle = MakeGuid("00000000-6C61-4E3A-9C35-4F7253756254");

// The LavSubtitle subtype of a libavcodec codec id, and the test for that form.
constexpr GUID LavSubtitleSubtype(DWORD codecId) {
  GUID g = MEDIASUBTYPE_LavSubtitle;
  g.Data1 = codecId;
  return g;
}
constexpr bool IsLavSubtitleSubtype(REFGUID g) { return g == LavSubtitleSubtype(g.Data1); }

// FORMAT_SubtitleInfo. The codec's private data starts dwOffset bytes into the block and
// runs to its end.
#pragma pack(push, 1)
struct SUBTITLEINFO {
  DWORD dwOffset;        // where the private data starts, from the start of this block
  char IsoLang[4];       // ISO 639-2 language, zero-terminated ("chi", "eng"), or empty
  WCHAR TrackName[256];  // zero-terminated
};
#pragma pack(pop)
static_assert(sizeof(SUBTITLEINFO) == 520 && offsetof(SUBTITLEINFO, TrackName) == 8, "SUBTITLEINFO layout");
