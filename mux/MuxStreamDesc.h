#pragma once
// MuxStreamDesc: the description of one stream that the engine's user hands to AddStream
// and SetStreamDesc. It carries everything the stream chunk of the file is built from.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/com/Guid.h"

// Positions in MuxStreamDesc::words. Video and audio use the same 13 words differently.
enum MuxVideoWord {
  kMuxVideoWidth = 0,
  kMuxVideoHeight,
  kMuxVideoBitCount,
  kMuxVideoInterlaceFlags,
  kMuxVideoCompression,
  kMuxVideoImageSize,
  kMuxVideoBitRate,
  kMuxVideoFrameDuration,
  kMuxVideoAspectX,
  kMuxVideoAspectY,
  kMuxVideoMpeg2Flags,
  kMuxVideoMpeg2Level,
  kMuxVideoMpeg2Profile,
};

enum MuxAudioWord {
  kMuxAudioFormatTag = 0,
  kMuxAudioSamplesPerSec,
  kMuxAudioBitsPerSample,
  kMuxAudioChannels,
  kMuxAudioUnitDuration,
  kMuxAudioBitRate,
  // words 6 to 12 are unused for audio
};

constexpr int kMuxDescWords = 13;

struct MuxStreamDesc {
  int32_t kind = 0;                  // MuxStreamKind
  std::vector<uint8_t> privateData;  // codec private data; its size is the private length
  std::array<int32_t, kMuxDescWords> words{};
  int32_t formatCode = 0;  // MuxFormatCode
  GUID majorType{};
  GUID subtype{};
  std::array<char, 32> codecName{};
  std::array<int32_t, 2> userWords{-1, -1};

  int32_t PrivateLength() const { return int32_t(privateData.size()); }
};

// Copies every field but the user words. Answers 0, or 1 when the private data could not
// be allocated: then the target keeps the kind and words, has no private data, and its
// format code, GUIDs and name stay as they were.
int CopyMuxStreamDesc(MuxStreamDesc& to, const MuxStreamDesc& from);
