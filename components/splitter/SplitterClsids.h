// The splitter's classes: one libavformat-based splitter behind seven CLSIDs, one per
// container family the graph builders choose by, and the media-type identifiers its output
// pins use beyond the platform's MediaGuids.h.
//
// Source-splitters (AVI, Matroska, ASF reader) load their file through IFileSourceFilter;
// the others read from the File Reader's IAsyncReader through their input pin. The MPEG
// splitter offers IAMStreamSelect and one audio and one subtitle pin that switch between
// the program's streams.
#pragma once

#include "platform/com/Guid.h"
#include "platform/dshow/SubtitleTypes.h"
#include "platform/kernel/WinTypes.h"

constexpr CLSID CLSID_RealMediaSplitter = MakeGuid("E21BE468-5C18-43EB-B0CC-DB93A847D769");
constexpr CLSID CLSID_AviSourceSplitter = MakeGuid("CEA8DEFF-0AF7-4DB9-9A38-FB3C3AEFC0DE");
constexpr CLSID CLSID_MatroskaSourceSplitter = MakeGuid("0A68C3B5-9164-4A54-AFAF-995B2FF0E0D4");
constexpr CLSID CLSID_Mp4Splitter = MakeGuid("61F47056-E400-43D3-AF1E-AB7DFFD4C4AD");
constexpr CLSID CLSID_MpegSplitter = MakeGuid("DC257063-045F-4BE2-BD5B-E12279C464F0");
constexpr CLSID CLSID_WMAsfReader = MakeGuid("187463A0-5BB7-11D3-ACBE-0080C75E246E");
constexpr CLSID CLSID_FlvSplitter = MakeGuid("47E792CF-0BBE-4F7A-859C-194B0768650A");

// Vorbis audio: WAVEFORMATEX followed by the three Xiph-laced header packets.
constexpr GUID MEDIASUBTYPE_Vorbis2 = MakeGuid("8D2FD10B-5841-4A6B-8905-588FEC1ADED9");

// Subtitle pins (major type MEDIATYPE_Subtitle) carry a FORMAT_SubtitleInfo block:
// SUBTITLEINFO, then the codec's private data (an SSA/ASS script header, a VobSub .idx).
// The subtypes and the block are the platform's subtitle conventions.
