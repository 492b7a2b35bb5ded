// Media type GUIDs: major types, subtypes, format types and seeking time formats, with
// Windows' values.
//
// A subtype made from a FOURCC or a WAVE format tag X is {X-0000-0010-8000-00AA00389B71}
// with X as Data1 (FourccSubtype builds one; FourccOf answers X for such a GUID).
#pragma once

#include "platform/com/Guid.h"
#include "platform/kernel/WinTypes.h"

// The GUID {fourcc-0000-0010-8000-00AA00389B71}.
constexpr GUID FourccSubtype(DWORD fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// True when `g` has the FOURCC form; then Data1 is the FOURCC or format tag.
constexpr bool IsFourccSubtype(REFGUID g) { return g == FourccSubtype(g.Data1); }
// A FOURCC from its four characters in order ('Y','V','1','2' -> 0x32315659).
constexpr DWORD MakeFourcc(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

// Major types.
constexpr GUID MEDIATYPE_Video = MakeGuid("73646976-0000-0010-8000-00AA00389B71");  // 'vids'
constexpr GUID MEDIATYPE_Audio = MakeGuid("73647561-0000-0010-8000-00AA00389B71");  // 'auds'
constexpr GUID MEDIATYPE_Text = MakeGuid("73747874-0000-0010-8000-00AA00389B71");   // 'txts'
constexpr GUID MEDIATYPE_Midi = MakeGuid("7364696D-0000-0010-8000-00AA00389B71");   // 'mids'
constexpr GUID MEDIATYPE_Interleaved = MakeGuid("73766169-0000-0010-8000-00AA00389B71");
constexpr GUID MEDIATYPE_Stream = MakeGuid("E436EB83-524F-11CE-9F53-0020AF0BA770");
constexpr GUID MEDIATYPE_Subtitle = MakeGuid("E487EB08-6B26-4BE9-9DD3-993434D313FD");

// Uncompressed video.
constexpr GUID MEDIASUBTYPE_YV12 = FourccSubtype(MakeFourcc('Y', 'V', '1', '2'));
constexpr GUID MEDIASUBTYPE_I420 = FourccSubtype(MakeFourcc('I', '4', '2', '0'));
constexpr GUID MEDIASUBTYPE_IYUV = FourccSubtype(MakeFourcc('I', 'Y', 'U', 'V'));
constexpr GUID MEDIASUBTYPE_NV12 = FourccSubtype(MakeFourcc('N', 'V', '1', '2'));
constexpr GUID MEDIASUBTYPE_YUY2 = FourccSubtype(MakeFourcc('Y', 'U', 'Y', '2'));
constexpr GUID MEDIASUBTYPE_UYVY = FourccSubtype(MakeFourcc('U', 'Y', 'V', 'Y'));
constexpr GUID MEDIASUBTYPE_RGB565 = MakeGuid("E436EB7B-524F-11CE-9F53-0020AF0BA770");
constexpr GUID MEDIASUBTYPE_RGB555 = MakeGuid("E436EB7C-524F-11CE-9F53-0020AF0BA770");
constexpr GUID MEDIASUBTYPE_RGB24 = MakeGuid("E436EB7D-524F-11CE-9F53-0020AF0BA770");
constexpr GUID MEDIASUBTYPE_RGB32 = MakeGuid("E436EB7E-524F-11CE-9F53-0020AF0BA770");
constexpr GUID MEDIASUBTYPE_ARGB32 = MakeGuid("773C9AC0-3274-11D0-B724-00AA006C1A01");

// Compressed video.
constexpr GUID MEDIASUBTYPE_H264 = FourccSubtype(MakeFourcc('H', '2', '6', '4'));
constexpr GUID MEDIASUBTYPE_AVC1 = FourccSubtype(MakeFourcc('A', 'V', 'C', '1'));
constexpr GUID MEDIASUBTYPE_VP80 = FourccSubtype(MakeFourcc('V', 'P', '8', '0'));
constexpr GUID MEDIASUBTYPE_MPEG1Packet = MakeGuid("E436EB80-524F-11CE-9F53-0020AF0BA770");
constexpr GUID MEDIASUBTYPE_MPEG1Payload = MakeGuid("E436EB81-524F-11CE-9F53-0020AF0BA770");
constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = MakeGuid("E06D8026-DB46-11CF-B4D1-00805F6CBBEA");

// Audio.
constexpr GUID MEDIASUBTYPE_PCM = FourccSubtype(0x0001);
constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = FourccSubtype(0x0003);
constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = FourccSubtype(0x0050);
constexpr GUID MEDIASUBTYPE_MP3 = FourccSubtype(0x0055);
constexpr GUID MEDIASUBTYPE_AAC = FourccSubtype(0x00FF);
constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO = MakeGuid("E06D802D-DB46-11CF-B4D1-00805F6CBBEA");
constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = MakeGuid("E06D802C-DB46-11CF-B4D1-00805F6CBBEA");
constexpr GUID MEDIASUBTYPE_DVD_LPCM_AUDIO = MakeGuid("E06D8032-DB46-11CF-B4D1-00805F6CBBEA");
constexpr GUID MEDIASUBTYPE_DTS = MakeGuid("E06D8033-DB46-11CF-B4D1-00805F6CBBEA");

// Format types (AM_MEDIA_TYPE::formattype) and the block each one names.
constexpr GUID FORMAT_None = MakeGuid("0F6417D6-C318-11D0-A43F-00A0C9223196");
constexpr GUID FORMAT_VideoInfo = MakeGuid("05589F80-C356-11CE-BF01-00AA0055595A");     // VIDEOINFOHEADER
constexpr GUID FORMAT_VideoInfo2 = MakeGuid("F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA");    // VIDEOINFOHEADER2
constexpr GUID FORMAT_WaveFormatEx = MakeGuid("05589F81-C356-11CE-BF01-00AA0055595A");  // WAVEFORMATEX
constexpr GUID FORMAT_MPEGVideo = MakeGuid("05589F82-C356-11CE-BF01-00AA0055595A");     // MPEG1VIDEOINFO
constexpr GUID FORMAT_MPEGStreams = MakeGuid("05589F83-C356-11CE-BF01-00AA0055595A");
constexpr GUID FORMAT_MPEG2Video = MakeGuid("E06D80E3-DB46-11CF-B4D1-00805F6CBBEA");  // MPEG2VIDEOINFO

// Time formats of IMediaSeeking.
constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
constexpr GUID TIME_FORMAT_FRAME = MakeGuid("7B785570-8C82-11CF-BC0C-00AA00AC74F6");
constexpr GUID TIME_FORMAT_BYTE = MakeGuid("7B785571-8C82-11CF-BC0C-00AA00AC74F6");
constexpr GUID TIME_FORMAT_SAMPLE = MakeGuid("7B785572-8C82-11CF-BC0C-00AA00AC74F6");
constexpr GUID TIME_FORMAT_FIELD = MakeGuid("7B785573-8C82-11CF-BC0C-00AA00AC74F6");
constexpr GUID TIME_FORMAT_MEDIA_TIME = MakeGuid("7B785574-8C82-11CF-BC0C-00AA00AC74F6");
