#pragma once
// Building DirectShow format blocks byte by byte (little-endian, documented layouts) and
// stream descriptions of the kinds the tests need.
#include <cstdint>
#include <string>
#include <vector>

#include "mux/MuxMediaType.h"

namespace muxtest {

// A little-endian byte block with fields placed at fixed offsets.
class FormatBlock {
 public:
  explicit FormatBlock(size_t size) : bytes(size, 0) {}
  FormatBlock& U16(size_t at, uint16_t v) {
    bytes[at] = uint8_t(v);
    bytes[at + 1] = uint8_t(v >> 8);
    return *this;
  }
  FormatBlock& U32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    return *this;
  }
  FormatBlock& U64(size_t at, uint64_t v) {
    U32(at, uint32_t(v));
    return U32(at + 4, uint32_t(v >> 32));
  }
  FormatBlock& Bytes(size_t at, const std::vector<uint8_t>& b) {
    if (bytes.size() < at + b.size()) bytes.resize(at + b.size());
    std::copy(b.begin(), b.end(), bytes.begin() + long(at));
    return *this;
  }
  std::vector<uint8_t> bytes;
};

inline std::array<char, 32> Name32(const std::string& s) {
  std::array<char, 32> n{};
  std::copy_n(s.begin(), std::min<size_t>(32, s.size()), n.begin());
  return n;
}

// Describes a media type with the given codec names (video, audio).
inline MuxStreamDesc Describe(const GUID& major, const GUID& subtype, const GUID& formatType,
                              const std::vector<uint8_t>& format, const std::string& videoName = "H264",
                              const std::string& audioName = "VORBIS") {
  char v[32] = {}, a[32] = {};
  std::copy_n(videoName.begin(), std::min<size_t>(32, videoName.size()), v);
  std::copy_n(audioName.begin(), std::min<size_t>(32, audioName.size()), a);
  MuxStreamDesc d;
  DescribeMuxMediaType({major, subtype, formatType, format.data(), uint32_t(format.size())}, v, a, d);
  return d;
}

// VIDEOINFOHEADER (88 bytes) of a compressed picture.
inline std::vector<uint8_t> VideoInfo(int32_t w, int32_t h, uint32_t fourcc, uint32_t bitRate, int64_t frame) {
  return FormatBlock(88)
      .U32(32, bitRate)
      .U64(40, uint64_t(frame))
      .U32(48, 40)
      .U32(52, uint32_t(w))
      .U32(56, uint32_t(h))
      .U16(60, 1)
      .U16(62, 24)
      .U32(64, fourcc)
      .U32(68, uint32_t(w * h * 3 / 2))
      .bytes;
}

// The Vorbis encoder's format block: rate at 4, average bit rate at 12, channels at 20.
inline std::vector<uint8_t> VorbisBlock(uint32_t rate, uint32_t bitRate, uint8_t channels) {
  FormatBlock b(24);
  b.U32(0, 0).U32(4, rate).U32(12, bitRate).bytes[20] = channels;
  return b.bytes;
}

constexpr uint32_t kFourccH264 = 0x34363248;  // "H264"
constexpr uint32_t kFourccVp80 = 0x30385056;  // "VP80"
constexpr GUID kSubtypeVp80 = MakeGuid("30385056-0000-0010-8000-00AA00389B71");

inline MuxStreamDesc H264Desc(int w = 64, int h = 48, uint32_t bitRate = 0, int64_t frame = 400000) {
  return Describe(kMuxMediaTypeVideo, kMuxSubtypeH264Encoder, kMuxFormatTypeVideoInfo,
                  VideoInfo(w, h, kFourccH264, bitRate, frame));
}

inline MuxStreamDesc Vp8Desc(int w = 64, int h = 48, uint32_t bitRate = 0, int64_t frame = 400000) {
  return Describe(kMuxMediaTypeVideo, kSubtypeVp80, kMuxFormatTypeVideoInfo,
                  VideoInfo(w, h, kFourccVp80, bitRate, frame), "VP8");
}

inline MuxStreamDesc VorbisDesc(uint32_t rate = 44100, uint8_t channels = 2, uint32_t bitRate = 0) {
  return Describe(kMuxMediaTypeAudio, kMuxSubtypeVorbis, kMuxFormatTypeVorbis, VorbisBlock(rate, bitRate, channels));
}

}  // namespace muxtest
