// Describing media types: each format block's fields land in the right description words,
// and malformed blocks can never be read past their end.
#include <gtest/gtest.h>

#include "tests/mux/MuxTestTypes.h"

using namespace muxtest;

namespace {

struct TypeCase {
  const char* what;
  MuxStreamDesc desc;
  int32_t kind;
  int32_t formatCode;
  std::vector<std::pair<int, int32_t>> words;  // (word, value); unlisted words are 0
  size_t privateBytes;
};

std::vector<uint8_t> WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSec, uint16_t bits,
                                std::vector<uint8_t> extra, uint16_t declaredExtra) {
  FormatBlock b(18);
  b.U16(0, tag).U16(2, channels).U32(4, rate).U32(8, bytesPerSec).U16(12, 4).U16(14, bits).U16(16, declaredExtra);
  return b.Bytes(18, extra).bytes;
}

std::vector<uint8_t> VideoInfo2(uint32_t bitRate) {
  return FormatBlock(112)
      .U32(32, bitRate)
      .U64(40, 0x100000000ll + 417083)
      .U32(48, 0x81)
      .U32(56, 4)
      .U32(60, 3)
      .U32(76, 1280)
      .U32(80, uint32_t(-720))
      .U16(86, 12)
      .U32(88, 0x3231564E)
      .U32(92, 1382400)
      .bytes;
}

std::vector<uint8_t> Mpeg1Video(uint32_t declaredSequence, size_t presentSequence) {
  FormatBlock b(96);
  b.U32(32, 1150000).U64(40, 0).U32(52, 352).U32(56, 288).U32(92, declaredSequence);
  return b.Bytes(96, std::vector<uint8_t>(presentSequence, 0xB3)).bytes;
}

}  // namespace

TEST(MuxMediaType, FormatBlocksMapToTheDescriptionWords) {
  const GUID kOther = MakeGuid("11111111-2222-3333-4444-555555555555");
  const std::vector<TypeCase> cases = {
      // VIDEOINFOHEADER: no aspect, interlace or MPEG-2 fields.
      {"VIDEOINFOHEADER",
       H264Desc(640, 480, 2000000, 333333),
       kMuxKindVideo,
       kMuxFormatVideoInfo,
       {{kMuxVideoWidth, 640},
        {kMuxVideoHeight, 480},
        {kMuxVideoBitCount, 24},
        {kMuxVideoCompression, 0x34363248},
        {kMuxVideoImageSize, 460800},
        {kMuxVideoBitRate, 2000000},
        {kMuxVideoFrameDuration, 333333}},
       0},
      // VIDEOINFOHEADER2: aspect and interlace; low 32 bits of AvgTimePerFrame; negative height kept.
      {"VIDEOINFOHEADER2",
       Describe(kMuxMediaTypeVideo, kOther, kMuxFormatTypeVideoInfo2, VideoInfo2(5000000)),
       kMuxKindVideo,
       kMuxFormatVideoInfo2,
       {{kMuxVideoWidth, 1280},
        {kMuxVideoHeight, -720},
        {kMuxVideoBitCount, 12},
        {kMuxVideoInterlaceFlags, 0x81},
        {kMuxVideoCompression, 0x3231564E},
        {kMuxVideoImageSize, 1382400},
        {kMuxVideoBitRate, 5000000},
        {kMuxVideoFrameDuration, 417083},
        {kMuxVideoAspectX, 4},
        {kMuxVideoAspectY, 3}},
       0},
      // MPEG1VIDEOINFO: the sequence header becomes private data; AvgTimePerFrame 0 → 333667.
      {"MPEG1VIDEOINFO",
       Describe(kMuxMediaTypeVideo, kOther, kMuxFormatTypeMpegVideo, Mpeg1Video(12, 12)),
       kMuxKindVideo,
       kMuxFormatMpeg1Video,
       {{kMuxVideoWidth, 352}, {kMuxVideoHeight, 288}, {kMuxVideoBitRate, 1150000}, {kMuxVideoFrameDuration, 333667}},
       12},
      // A sequence header longer than the block is cut to the bytes present.
      {"MPEG1VIDEOINFO, overlong header",
       Describe(kMuxMediaTypeVideo, kOther, kMuxFormatTypeMpegVideo, Mpeg1Video(0xFFFFFFF0u, 5)),
       kMuxKindVideo,
       kMuxFormatMpeg1Video,
       {{kMuxVideoWidth, 352}, {kMuxVideoHeight, 288}, {kMuxVideoBitRate, 1150000}, {kMuxVideoFrameDuration, 333667}},
       5},
      // WAVEFORMATEX: bit rate from bytes per second, unit = (10^7 / 44100) × 1024, extra bytes.
      {"WAVEFORMATEX",
       Describe(kMuxMediaTypeAudio, kOther, kMuxFormatTypeWaveFormatEx,
                WaveFormat(0xFF, 2, 44100, 16000, 16, {0x12, 0x10}, 2)),
       kMuxKindAudio,
       kMuxFormatWaveFormatEx,
       {{kMuxAudioFormatTag, 0xFF},
        {kMuxAudioSamplesPerSec, 44100},
        {kMuxAudioBitsPerSample, 16},
        {kMuxAudioChannels, 2},
        {kMuxAudioUnitDuration, 231424},
        {kMuxAudioBitRate, 128000}},
       2},
      // Sample rate 0: unit duration 0 instead of a division by zero.
      {"WAVEFORMATEX, rate 0",
       Describe(kMuxMediaTypeAudio, kOther, kMuxFormatTypeWaveFormatEx, WaveFormat(1, 1, 0, 0, 8, {}, 0)),
       kMuxKindAudio,
       kMuxFormatWaveFormatEx,
       {{kMuxAudioFormatTag, 1}, {kMuxAudioBitsPerSample, 8}, {kMuxAudioChannels, 1}},
       0},
      // nSamplesPerSec is unsigned: a rate of 2^32 - 1 divides to a unit of 0, not a
      // negative one.
      {"WAVEFORMATEX, rate above 2^31",
       Describe(kMuxMediaTypeAudio, kOther, kMuxFormatTypeWaveFormatEx, WaveFormat(1, 1, 0xFFFFFFFFu, 0, 8, {}, 0)),
       kMuxKindAudio,
       kMuxFormatWaveFormatEx,
       {{kMuxAudioFormatTag, 1}, {kMuxAudioSamplesPerSec, -1}, {kMuxAudioBitsPerSample, 8}, {kMuxAudioChannels, 1}},
       0},
      {"Vorbis, rate above 2^31",
       VorbisDesc(0xFFFFFFFFu, 1, 0),
       kMuxKindAudio,
       kMuxFormatVorbis,
       {{kMuxAudioSamplesPerSec, -1}, {kMuxAudioBitsPerSample, 16}, {kMuxAudioChannels, 1}},
       0},
      // Vorbis block: channel byte sign-extended, 16 bits, unit = one sample.
      {"Vorbis",
       VorbisDesc(48000, 0xFE, 160000),
       kMuxKindAudio,
       kMuxFormatVorbis,
       {{kMuxAudioSamplesPerSec, 48000},
        {kMuxAudioBitsPerSample, 16},
        {kMuxAudioChannels, -2},
        {kMuxAudioUnitDuration, 208},
        {kMuxAudioBitRate, 160000}},
       0},
      // Vorbis subtype with another format type is an unknown format.
      {"Vorbis subtype, other format",
       Describe(kMuxMediaTypeAudio, kMuxSubtypeVorbis, kOther, VorbisBlock(48000, 1, 2)),
       kMuxKindAudio,
       kMuxFormatNone,
       {},
       0},
      // A block shorter than its structure is treated as unknown.
      {"short VIDEOINFOHEADER",
       Describe(kMuxMediaTypeVideo, kOther, kMuxFormatTypeVideoInfo, std::vector<uint8_t>(87, 0xFF)),
       kMuxKindVideo,
       kMuxFormatNone,
       {},
       0},
      {"neither video nor audio",
       Describe(kOther, kOther, kMuxFormatTypeVideoInfo, VideoInfo(8, 8, 0, 1, 1)),
       kMuxKindNone,
       kMuxFormatNone,
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.desc.kind, c.kind);
    EXPECT_EQ(c.desc.formatCode, c.formatCode);
    std::array<int32_t, kMuxDescWords> expected{};
    for (auto [word, value] : c.words) expected[size_t(word)] = value;
    EXPECT_EQ(c.desc.words, expected);
    EXPECT_EQ(c.desc.privateData.size(), c.privateBytes);
  }
}

// The H.264 substitution applies to video only, and the codec name follows the kind.
TEST(MuxMediaType, SubtypeSubstitutionAndNames) {
  const MuxStreamDesc video = H264Desc();
  EXPECT_EQ(video.subtype, kMuxSubtypeH264);
  EXPECT_EQ(std::string(video.codecName.data()), "H264");
  const MuxStreamDesc audio = Describe(kMuxMediaTypeAudio, kMuxSubtypeH264Encoder, kMuxFormatTypeVorbis, {});
  EXPECT_EQ(audio.subtype, kMuxSubtypeH264Encoder);
  EXPECT_EQ(std::string(audio.codecName.data()), "VORBIS");
}
