/*
 * Turns a media type's GUIDs and raw format block into a stream description. The entry point at
 * the bottom resets the target, sets the GUIDs, then hands a local view to the video or audio
 * reader by major type. Each reader first matches the format type and checks the block's size, and
 * only then reads at fixed offsets, so every later read relies on that check. Trailing codec data
 * goes through one clamping copy.
 */
#include "mux/MuxMediaType.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian readers for the Windows structures of the format block.
int32_t Le32(const uint8_t* p) {
  // Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more never shifts
  // into the sign bit of an int.
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Byte offsets of the documented Windows structures.
constexpr uint32_t kVihBitRate = 32;
constexpr uint32_t kVihAvgTimePerFrame = 40;
constexpr uint32_t kVihBitmapHeader = 48;
constexpr uint32_t kVihSize = 88;
constexpr uint32_t kVih2InterlaceFlags = 48;
constexpr uint32_t kVih2AspectX = 56;
constexpr uint32_t kVih2AspectY = 60;
constexpr uint32_t kVih2BitmapHeader = 72;
constexpr uint32_t kVih2Size = 112;
// These offsets build on the base structure: 88 + 4 puts the length at 92 and 88 + 8 the header
// bytes at 96.
constexpr uint32_t kMpeg1SequenceLength = kVihSize + 4;  // after dwStartTimeCode
constexpr uint32_t kMpeg1SequenceHeader = kVihSize + 8;
constexpr uint32_t kMpeg2SequenceLength = kVih2Size + 4;
constexpr uint32_t kMpeg2Profile = kVih2Size + 8;
constexpr uint32_t kMpeg2Level = kVih2Size + 12;
constexpr uint32_t kMpeg2Flags = kVih2Size + 16;
constexpr uint32_t kMpeg2SequenceHeader = kVih2Size + 20;
// Inside BITMAPINFOHEADER.
constexpr uint32_t kBmiWidth = 4, kBmiHeight = 8, kBmiBitCount = 14, kBmiCompression = 16, kBmiSizeImage = 20;
constexpr uint32_t kWfxSize = 18;
constexpr uint32_t kVorbisBlockSize = 21;  // up to the channel byte at offset 20

// Callers must have checked that the block reaches `at`, since block + at is formed even when
// nothing is copied. With a 100-byte block, at 96 and 50 declared, 4 bytes are present and 4 are
// copied. A declared length with its top bit set arrives as a huge unsigned number and is cut the
// same way.
void CopyPrivate(MuxStreamDesc& desc, const uint8_t* block, uint32_t blockSize, uint32_t at, uint32_t declared) {
  const uint32_t present = blockSize > at ? blockSize - at : 0;
  const uint32_t n = std::min(declared, present);
  desc.privateData.assign(block + at, block + at + n);
}

void DescribeVideo(const MuxMediaTypeView& t, MuxStreamDesc& d) {
  const uint8_t* f = t.format;
  int code = kMuxFormatNone;
  uint32_t bmi = 0;
  // The chosen branch also fixes where the bitmap header starts, so the shared reads below serve
  // all four layouts: width is at 48 + 4 = 52 or at 72 + 4 = 76.
  if (t.formatType == kMuxFormatTypeVideoInfo && t.formatSize >= kVihSize)
    code = kMuxFormatVideoInfo, bmi = kVihBitmapHeader;
  else if (t.formatType == kMuxFormatTypeVideoInfo2 && t.formatSize >= kVih2Size)
    code = kMuxFormatVideoInfo2, bmi = kVih2BitmapHeader;
  else if (t.formatType == kMuxFormatTypeMpegVideo && t.formatSize >= kMpeg1SequenceHeader)
    code = kMuxFormatMpeg1Video, bmi = kVihBitmapHeader;
  else if (t.formatType == kMuxFormatTypeMpeg2Video && t.formatSize >= kMpeg2SequenceHeader)
    code = kMuxFormatMpeg2Video, bmi = kVih2BitmapHeader;
  d.formatCode = code;
  if (code == kMuxFormatNone) return;

  auto& w = d.words;
  w[kMuxVideoBitRate] = Le32(f + kVihBitRate);
  w[kMuxVideoWidth] = Le32(f + bmi + kBmiWidth);
  w[kMuxVideoHeight] = Le32(f + bmi + kBmiHeight);
  w[kMuxVideoBitCount] = Le16(f + bmi + kBmiBitCount);
  w[kMuxVideoCompression] = Le32(f + bmi + kBmiCompression);
  w[kMuxVideoImageSize] = Le32(f + bmi + kBmiSizeImage);
  const int32_t frame = Le32(f + kVihAvgTimePerFrame);  // the low 32 bits
  w[kMuxVideoFrameDuration] = frame != 0 ? frame : kMuxDefaultFrameDuration;
  // Only the two layouts built on the larger header have these fields; for the others the words
  // keep the zeros set by the entry point.
  if (code == kMuxFormatVideoInfo2 || code == kMuxFormatMpeg2Video) {
    w[kMuxVideoAspectX] = Le32(f + kVih2AspectX);
    w[kMuxVideoAspectY] = Le32(f + kVih2AspectY);
    w[kMuxVideoInterlaceFlags] = Le32(f + kVih2InterlaceFlags);
  }
  if (code == kMuxFormatMpeg1Video)
    CopyPrivate(d, f, t.formatSize, kMpeg1SequenceHeader, uint32_t(Le32(f + kMpeg1SequenceLength)));
  if (code == kMuxFormatMpeg2Video) {
    w[kMuxVideoMpeg2Flags] = Le32(f + kMpeg2Flags);
    w[kMuxVideoMpeg2Level] = Le32(f + kMpeg2Level);
    w[kMuxVideoMpeg2Profile] = Le32(f + kMpeg2Profile);
    CopyPrivate(d, f, t.formatSize, kMpeg2SequenceHeader, uint32_t(Le32(f + kMpeg2SequenceLength)));
  }
}

// The rate is an unsigned 32-bit number (nSamplesPerSec is a DWORD, and so is the Vorbis
// block's rate): a rate above 10,000,000 gives a unit of 0, never a negative one. A rate
// of 0 would divide by zero; such a stream gets unit duration 0 too, so its duration at
// the end of writing is simply last time − first time. The field keeps the low 32 bits.
int32_t UnitFromRate(uint32_t samplesPerSec, uint32_t factor) {
  if (samplesPerSec == 0) return 0;
  // The division comes first and drops its remainder: 48000 Hz gives 208, times 1024 is 212992.
  return int32_t(uint32_t(uint64_t(10000000u / samplesPerSec) * factor));
}

void DescribeAudio(const MuxMediaTypeView& t, MuxStreamDesc& d) {
  const uint8_t* f = t.format;
  auto& w = d.words;
  if (t.formatType == kMuxFormatTypeWaveFormatEx && t.formatSize >= kWfxSize) {
    d.formatCode = kMuxFormatWaveFormatEx;
    const int32_t rate = Le32(f + 4);
    w[kMuxAudioFormatTag] = Le16(f);
    w[kMuxAudioChannels] = Le16(f + 2);
    w[kMuxAudioSamplesPerSec] = rate;
    // The block holds bytes per second, the word bits: 16000 becomes 128000. Multiplying unsigned
    // makes an overflow wrap instead of being undefined.
    w[kMuxAudioBitRate] = int32_t(uint32_t(Le32(f + 8)) * 8u);
    w[kMuxAudioBitsPerSample] = Le16(f + 14);
    w[kMuxAudioUnitDuration] = UnitFromRate(uint32_t(rate), 1024);  // one 1024-sample frame
    // For PCM blocks whose extra size is 0 this leaves the private data empty.
    CopyPrivate(d, f, t.formatSize, kWfxSize, Le16(f + 16));
  } else if (t.subtype == kMuxSubtypeVorbis && t.formatType == kMuxFormatTypeVorbis &&
             t.formatSize >= kVorbisBlockSize) {
    d.formatCode = kMuxFormatVorbis;
    const int32_t rate = Le32(f + 4);
    w[kMuxAudioSamplesPerSec] = rate;
    w[kMuxAudioBitRate] = Le32(f + 12);
    w[kMuxAudioChannels] = int32_t(int8_t(f[20]));
    w[kMuxAudioBitsPerSample] = 16;
    w[kMuxAudioUnitDuration] = UnitFromRate(uint32_t(rate), 1);  // one sample
  } else {
    d.formatCode = kMuxFormatNone;
  }
}

}  // namespace

void DescribeMuxMediaType(const MuxMediaTypeView& type, const char (&videoName)[32], const char (&audioName)[32],
                          MuxStreamDesc& desc) {
  desc.kind = kMuxKindNone;
  // The readers fill only the words their format has, so a reused description must lose its old
  // values here.
  desc.words.fill(0);
  desc.privateData.clear();
  desc.formatCode = kMuxFormatNone;
  desc.majorType = type.majorType;
  const bool video = type.majorType == kMuxMediaTypeVideo;
  desc.subtype = video && type.subtype == kMuxSubtypeH264Encoder ? kMuxSubtypeH264 : type.subtype;
  desc.codecName.fill(0);
  MuxMediaTypeView t = type;
  // Size 0 fails every size check in the readers, so a null block is never dereferenced.
  if (t.format == nullptr) t.formatSize = 0;
  if (video) {
    desc.kind = kMuxKindVideo;
    std::memcpy(desc.codecName.data(), videoName, 32);
    DescribeVideo(t, desc);
  } else if (type.majorType == kMuxMediaTypeAudio) {
    desc.kind = kMuxKindAudio;
    std::memcpy(desc.codecName.data(), audioName, 32);
    DescribeAudio(t, desc);
  }
}
