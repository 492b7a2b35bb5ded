// Format blocks (the bytes AM_MEDIA_TYPE::pbFormat points to), with Windows' layouts: file
// formats and outside filters copy them byte for byte, so every size and the offsets that
// matter are fixed by static_asserts.
#pragma once

#include <cstddef>

#include "platform/com/Guid.h"
#include "platform/dshow/Geometry.h"
#include "platform/kernel/WinTypes.h"

// biCompression values for uncompressed pictures.
#define BI_RGB 0L
#define BI_BITFIELDS 3L

struct BITMAPINFOHEADER {
  DWORD biSize;  // 40
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up RGB; YUV pictures are top-down either way
  WORD biPlanes;  // 1
  WORD biBitCount;
  DWORD biCompression;  // BI_RGB or a FOURCC
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");

// FORMAT_VideoInfo.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER is 88 bytes");
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40 && offsetof(VIDEOINFOHEADER, bmiHeader) == 48,
              "VIDEOINFOHEADER layout");

// dwInterlaceFlags of VIDEOINFOHEADER2.
#define AMINTERLACE_IsInterlaced 0x00000001
#define AMINTERLACE_1FieldPerSample 0x00000002
#define AMINTERLACE_Field1First 0x00000004

// FORMAT_VideoInfo2.
struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 is 112 bytes");
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX) == 56 && offsetof(VIDEOINFOHEADER2, bmiHeader) == 72,
              "VIDEOINFOHEADER2 layout");

// FORMAT_MPEGVideo: a VIDEOINFOHEADER followed by the sequence header bytes. The block is
// SIZE_MPEG1VIDEOINFO(p) bytes long.
struct MPEG1VIDEOINFO {
  VIDEOINFOHEADER hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  BYTE bSequenceHeader[1];
};
static_assert(offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96 && sizeof(MPEG1VIDEOINFO) == 104,
              "MPEG1VIDEOINFO layout");
#define SIZE_MPEG1VIDEOINFO(p) (offsetof(MPEG1VIDEOINFO, bSequenceHeader) + (p)->cbSequenceHeader)
#define MPEG1_SEQUENCE_INFO(p) (reinterpret_cast<const BYTE*>((p)->bSequenceHeader))

// FORMAT_MPEG2Video: a VIDEOINFOHEADER2 followed by profile, level, flags and the sequence
// header (for H.264 the parameter sets, each preceded by a 16-bit big-endian length). The
// block is SIZE_MPEG2VIDEOINFO(p) bytes long.
struct MPEG2VIDEOINFO {
  VIDEOINFOHEADER2 hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  DWORD dwProfile;
  DWORD dwLevel;
  DWORD dwFlags;
  DWORD dwSequenceHeader[1];
};
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132 && sizeof(MPEG2VIDEOINFO) == 136,
              "MPEG2VIDEOINFO layout");
#define SIZE_MPEG2VIDEOINFO(p) (offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + (p)->cbSequenceHeader)
#define MPEG2_SEQUENCE_INFO(p) (reinterpret_cast<const BYTE*>((p)->dwSequenceHeader))

// WAVE format tags.
#define WAVE_FORMAT_PCM 0x0001
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
#define WAVE_FORMAT_MPEG 0x0050
#define WAVE_FORMAT_MPEGLAYER3 0x0055
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

#pragma pack(push, 1)
// FORMAT_WaveFormatEx: 18 bytes followed by cbSize bytes of codec data (packed, as on
// Windows).
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

// A WAVEFORMATEX with wFormatTag WAVE_FORMAT_EXTENSIBLE and cbSize 22.
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE is 40 bytes");

// Bytes of one row of a DIB: the bit width rounded up to 32 bits.
constexpr DWORD DibWidthBytes(LONG width, WORD bitCount) { return ((DWORD(width) * bitCount + 31u) & ~31u) / 8u; }
// Bytes of a whole picture described by `bmi` (planar YUV counts all its planes).
constexpr DWORD DibSize(const BITMAPINFOHEADER& bmi) {
  LONG h = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
  return DibWidthBytes(bmi.biWidth, bmi.biBitCount) * DWORD(h);
}
