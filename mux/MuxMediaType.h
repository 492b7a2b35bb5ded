#pragma once
// Describing a DirectShow media type as a MuxStreamDesc, without DirectShow: the caller
// passes the three GUIDs and the raw format block, and the fields are read at the
// documented byte offsets of VIDEOINFOHEADER, VIDEOINFOHEADER2, MPEG1VIDEOINFO,
// MPEG2VIDEOINFO, WAVEFORMATEX and the Vorbis encoder's format block.
//
// A format block shorter than its structure is treated like an unknown format type
// (format code 0, no fields, no private data), and a declared sequence header or
// WAVEFORMATEX extra that runs past the end of the block is cut to the bytes present,
// so a malformed media type can never make the muxer read outside the block.
#include <cstdint>

#include "mux/MuxFormat.h"
#include "mux/MuxStreamDesc.h"

// The GUIDs the description depends on (values as DirectShow defines them).
constexpr GUID kMuxMediaTypeVideo = MakeGuid("73646976-0000-0010-8000-00AA00389B71");
constexpr GUID kMuxMediaTypeAudio = MakeGuid("73647561-0000-0010-8000-00AA00389B71");
constexpr GUID kMuxSubtypeH264 = MakeGuid("34363248-0000-0010-8000-00AA00389B71");
// The H.264 encoder's own subtype, written into files as kMuxSubtypeH264.
constexpr GUID kMuxSubtypeH264Encoder = MakeGuid("082DD15A-0594-49BA-8080-BB50005B2297");
constexpr GUID kMuxSubtypeVorbis = MakeGuid("8A0566AC-42B3-4AD9-ACA3-93B906DDF98A");
constexpr GUID kMuxFormatTypeVorbis = MakeGuid("44E04F43-58B3-4DE1-9BAA-8901F852DAE4");
constexpr GUID kMuxFormatTypeVideoInfo = MakeGuid("05589F80-C356-11CE-BF01-00AA0055595A");
constexpr GUID kMuxFormatTypeVideoInfo2 = MakeGuid("F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA");
constexpr GUID kMuxFormatTypeMpegVideo = MakeGuid("05589F82-C356-11CE-BF01-00AA0055595A");
constexpr GUID kMuxFormatTypeMpeg2Video = MakeGuid("E06D80E3-DB46-11CF-B4D1-00805F6CBBEA");
constexpr GUID kMuxFormatTypeWaveFormatEx = MakeGuid("05589F81-C356-11CE-BF01-00AA0055595A");

// Frame duration written when the encoder declares AvgTimePerFrame 0: 29.97 frames/s.
constexpr int32_t kMuxDefaultFrameDuration = 333667;

// A media type as the muxer sees it. `format` may be null when `formatSize` is 0.
struct MuxMediaTypeView {
  GUID majorType{};
  GUID subtype{};
  GUID formatType{};
  const uint8_t* format = nullptr;
  uint32_t formatSize = 0;
};

// Fills `desc` (user words untouched) from the media type; the codec name is the
// video name for a video type, the audio name for an audio type, copied as 32 bytes.
// A major type other than video or audio gives kind 0.
void DescribeMuxMediaType(const MuxMediaTypeView& type, const char (&videoName)[32], const char (&audioName)[32],
                          MuxStreamDesc& desc);
