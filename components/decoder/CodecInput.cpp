/*
 * Turns the format block of a media type into a CodecInput. CodecInputFromMediaType picks the
 * video or audio reader; each finds the header structure by format type, copies the setup bytes
 * through a bounds check, then looks up the codec. Lookup goes from whole GUIDs to the small
 * tables here and on to libavformat's RIFF and MOV tables, and where the subtype's tag finds no
 * codec the tag inside the block is tried. The readers share no state: each fills a local
 * CodecInput that is dropped on failure, with the reason written to `why`.
 */
#include "components/decoder/CodecInput.h"

#include <cctype>
#include <cstring>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/dshow/MediaGuids.h"

namespace {

// The subtype selects Vorbis in AudioCodecOf for a wave format block; the format type selects it
// in AudioInput whatever the subtype is.
constexpr GUID kSubtypeVorbis2 = MakeGuid("8D2FD10B-5841-4A6B-8905-588FEC1ADED9");
constexpr GUID kFormatVorbis2 = MakeGuid("B36E107F-A938-4387-93C7-55E966757473");

// `tag` must be written in upper case, because FindExtra upper-cases the tag it looks for and not
// the entry.
struct TagCodec {
  uint32_t tag;
  AVCodecID codec;
};

// Works byte by byte, so 'avc1' (0x31637661) becomes 'AVC1' (0x31435641) while digits stay as they
// are. The mask keeps the argument of toupper within 0 to 255, where it is defined.
uint32_t UpperFourcc(uint32_t tag) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= uint32_t(std::toupper(int((tag >> shift) & 0xFF))) << shift;
  return out;
}

// FOURCCs of RealMedia and of a few raw-sample formats that the container tag tables of
// libavformat do not carry under the names DirectShow splitters use.
const TagCodec kExtraVideoTags[] = {
    {MakeFourcc('R', 'V', '1', '0'), AV_CODEC_ID_RV10}, {MakeFourcc('R', 'V', '2', '0'), AV_CODEC_ID_RV20},
    {MakeFourcc('R', 'V', '3', '0'), AV_CODEC_ID_RV30}, {MakeFourcc('R', 'V', '4', '0'), AV_CODEC_ID_RV40},
    {MakeFourcc('A', 'V', 'C', '1'), AV_CODEC_ID_H264}, {MakeFourcc('H', 'V', 'C', '1'), AV_CODEC_ID_HEVC},
    {MakeFourcc('H', 'E', 'V', 'C'), AV_CODEC_ID_HEVC}, {MakeFourcc('V', 'P', '8', '0'), AV_CODEC_ID_VP8},
    {MakeFourcc('V', 'P', '9', '0'), AV_CODEC_ID_VP9},  {MakeFourcc('F', 'L', 'V', '1'), AV_CODEC_ID_FLV1},
    {MakeFourcc('V', 'P', '6', 'F'), AV_CODEC_ID_VP6F}, {MakeFourcc('T', 'H', 'E', 'O'), AV_CODEC_ID_THEORA},
};

// Searched before libavformat's tables, so an entry here wins over theirs. A 16-bit WAVE format
// tag cannot match by accident: its two high bytes are zero, and here they are characters.
const TagCodec kExtraAudioTags[] = {
    {MakeFourcc('1', '4', '_', '4'), AV_CODEC_ID_RA_144},        {MakeFourcc('2', '8', '_', '8'), AV_CODEC_ID_RA_288},
    {MakeFourcc('A', 'T', 'R', 'C'), AV_CODEC_ID_ATRAC3},        {MakeFourcc('C', 'O', 'O', 'K'), AV_CODEC_ID_COOK},
    {MakeFourcc('D', 'N', 'E', 'T'), AV_CODEC_ID_AC3},           {MakeFourcc('S', 'I', 'P', 'R'), AV_CODEC_ID_SIPR},
    {MakeFourcc('R', 'A', 'A', 'C'), AV_CODEC_ID_AAC},           {MakeFourcc('R', 'A', 'C', 'P'), AV_CODEC_ID_AAC},
    {MakeFourcc('U', 'L', 'A', 'W'), AV_CODEC_ID_PCM_MULAW},     {MakeFourcc('A', 'L', 'A', 'W'), AV_CODEC_ID_PCM_ALAW},
    {MakeFourcc('S', 'A', 'M', 'R'), AV_CODEC_ID_AMR_NB},        {MakeFourcc('S', 'A', 'W', 'B'), AV_CODEC_ID_AMR_WB},
    {MakeFourcc('A', 'M', 'V', 'A'), AV_CODEC_ID_ADPCM_IMA_AMV}, {MakeFourcc('E', 'A', 'C', '3'), AV_CODEC_ID_EAC3},
};

// The first match wins. AV_CODEC_ID_NONE tells the caller to go on to libavformat's tables.
AVCodecID FindExtra(const TagCodec* begin, const TagCodec* end, uint32_t tag) {
  const uint32_t upper = UpperFourcc(tag);
  for (const TagCodec* entry = begin; entry != end; ++entry)
    if (entry->tag == upper) return entry->codec;
  return AV_CODEC_ID_NONE;
}

// 'AVC1' for a FOURCC of printable characters, else the number (a WAVE format tag).
std::string TagText(uint32_t tag) {
  std::string text;
  // A FOURCC holds its first character in the low byte, so the text is built from the low byte up.
  for (int shift = 0; shift < 32; shift += 8) {
    const char c = char((tag >> shift) & 0xFF);
    if (!std::isprint(static_cast<unsigned char>(c))) return "0x" + std::to_string(tag);
    text += c;
  }
  return "'" + text + "'";
}

// Records the reason when the caller asked for one; returning the failure is left to the caller.
void Fail(std::string* why, const char* text) {
  if (why) *why = text;
}

// The bytes [offset, offset + length) of the format block, when they lie inside it.
bool TakeBytes(const AM_MEDIA_TYPE& type, size_t offset, size_t length, std::vector<uint8_t>& out) {
  // The offset is tested first so that the subtraction cannot wrap, and no sum is formed that
  // could overflow. With cbFormat 90 and offset 88, a length of 2 passes and 3 fails.
  if (offset > type.cbFormat || length > type.cbFormat - offset) return false;
  out.assign(type.pbFormat + offset, type.pbFormat + offset + length);
  return true;
}

// ---- video ---------------------------------------------------------------------------

AVCodecID VideoCodecOf(uint32_t fourcc) {
  // Zero is BI_RGB in biCompression, an uncompressed picture, so it names no codec to look for.
  if (fourcc == 0) return AV_CODEC_ID_NONE;
  AVCodecID id = FindExtra(std::begin(kExtraVideoTags), std::end(kExtraVideoTags), fourcc);
  if (id != AV_CODEC_ID_NONE) return id;
  // av_codec_get_id takes a null-terminated list and searches it in order, RIFF tags before MOV
  // tags.
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), avformat_get_mov_video_tags(), nullptr};
  return av_codec_get_id(tables, fourcc);
}

// Fills the geometry only after both sides have passed, so the narrowing to int below loses
// nothing.
bool ReadPictureHeader(const BITMAPINFOHEADER& bmi, CodecInput& in, std::string* why) {
  const int64_t width = bmi.biWidth;
  // A negative height marks a top-down picture, and only its size matters here. Widening before
  // the negation matters for -2147483648, whose positive value does not fit 32 bits; as 2147483648
  // it is refused by the range check.
  const int64_t height = bmi.biHeight < 0 ? -int64_t(bmi.biHeight) : int64_t(bmi.biHeight);
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    Fail(why, "picture size missing or out of range");
    return false;
  }
  in.width = int(width);
  in.height = int(height);
  in.bitsPerCodedSample = bmi.biBitCount;
  return true;
}

// Each format type has its own header, so the branches only note where the picture header and
// setup bytes lie; the checks and the codec lookup after them are common to all four.
std::optional<CodecInput> VideoInput(const AM_MEDIA_TYPE& type, std::string* why) {
  CodecInput in;
  in.video = true;
  const BITMAPINFOHEADER* bmi = nullptr;
  const VIDEOINFOHEADER2* vih2 = nullptr;
  size_t extraOffset = 0, extraLength = 0;
  uint32_t nalLengthSize = 0;
  if (!type.pbFormat) {
    Fail(why, "no format block");
    return std::nullopt;
  }
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    bmi = &vih->bmiHeader;
    in.frameTime = vih->AvgTimePerFrame;
    extraOffset = sizeof(VIDEOINFOHEADER);
    // Cannot wrap, as the branch condition has made sure that the block holds the whole header.
    extraLength = type.cbFormat - extraOffset;
  } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    extraOffset = sizeof(VIDEOINFOHEADER2);
    extraLength = type.cbFormat - extraOffset;
  } else if (type.formattype == FORMAT_MPEGVideo && type.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
    auto* mpeg1 = reinterpret_cast<const MPEG1VIDEOINFO*>(type.pbFormat);
    bmi = &mpeg1->hdr.bmiHeader;
    in.frameTime = mpeg1->hdr.AvgTimePerFrame;
    // The sequence header is declared as a one-element array, so its offset, not the size of the
    // structure, tells where the bytes begin. A block with an empty sequence header may end right
    // there.
    extraOffset = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
    // This length is the block's own claim; TakeBytes compares it with cbFormat below before a
    // byte is read.
    extraLength = mpeg1->cbSequenceHeader;
  } else if (type.formattype == FORMAT_MPEG2Video && type.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
    auto* mpeg2 = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
    vih2 = &mpeg2->hdr;
    extraOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    extraLength = mpeg2->cbSequenceHeader;
    nalLengthSize = mpeg2->dwFlags;
  } else {
    Fail(why, "video format type unknown or its block too short");
    return std::nullopt;
  }
  // Both formats built on VIDEOINFOHEADER2 meet here. The other two branches have set `bmi`
  // already, so it is not null from here on.
  if (vih2) {
    bmi = &vih2->bmiHeader;
    in.frameTime = vih2->AvgTimePerFrame;
    // The ratio is taken as a pair or not at all: one zero or oversized term leaves both at 0,
    // meaning unknown.
    if (vih2->dwPictAspectRatioX > 0 && vih2->dwPictAspectRatioY > 0 && vih2->dwPictAspectRatioX <= 65535 &&
        vih2->dwPictAspectRatioY <= 65535) {
      in.aspectX = int(vih2->dwPictAspectRatioX);
      in.aspectY = int(vih2->dwPictAspectRatioY);
    }
  }
  if (in.frameTime < 0) in.frameTime = 0;
  if (!ReadPictureHeader(*bmi, in, why)) return std::nullopt;
  if (!TakeBytes(type, extraOffset, extraLength, in.extradata)) {
    Fail(why, "codec setup bytes run past the format block");
    return std::nullopt;
  }

  if (type.subtype == MEDIASUBTYPE_MPEG1Payload || type.subtype == MEDIASUBTYPE_MPEG1Packet) {
    in.codec = AV_CODEC_ID_MPEG1VIDEO;
  } else if (type.subtype == MEDIASUBTYPE_MPEG2_VIDEO) {
    in.codec = AV_CODEC_ID_MPEG2VIDEO;
  } else {
    // The subtype goes first. If its FOURCC finds no codec, biCompression gets a try, and codecTag
    // follows so that it names the tag that matched or, on failure, the last one tried.
    in.codecTag = IsFourccSubtype(type.subtype) ? type.subtype.Data1 : bmi->biCompression;
    in.codec = VideoCodecOf(in.codecTag);
    if (in.codec == AV_CODEC_ID_NONE && bmi->biCompression != in.codecTag) {
      in.codecTag = bmi->biCompression;
      in.codec = VideoCodecOf(in.codecTag);
    }
  }
  if (in.codec == AV_CODEC_ID_NONE) {
    if (why) *why = "no decoder for the video subtype " + TagText(in.codecTag);
    return std::nullopt;
  }
  // 'AVC1' with length-prefixed parameter sets: the decoder reads the NAL length size from
  // an avcC record. A sequence header that already is one (version byte 1) is kept.
  if (in.codec == AV_CODEC_ID_H264 && type.formattype == FORMAT_MPEG2Video &&
      UpperFourcc(in.codecTag) == MakeFourcc('A', 'V', 'C', '1') &&
      !(in.extradata.size() > 0 && in.extradata[0] == 1)) {
    // A length size of 0 counts as 4. Other values go through unchanged, and
    // AvcConfigFromParameterSets refuses those it cannot express.
    auto avcC = AvcConfigFromParameterSets(in.extradata.data(), in.extradata.size(), nalLengthSize ? nalLengthSize : 4);
    if (!avcC) {
      Fail(why, "AVC1 parameter sets or NAL length size not sound");
      return std::nullopt;
    }
    in.extradata = std::move(*avcC);
  }
  return in;
}

// ---- audio ---------------------------------------------------------------------------

AVCodecID PcmCodec(int bits, bool isFloat) {
  if (isFloat) return bits == 64 ? AV_CODEC_ID_PCM_F64LE : bits == 32 ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_NONE;
  switch (bits) {
    // In WAVE data 8-bit samples are unsigned, while the wider integer sizes are signed and
    // little-endian.
    case 8:
      return AV_CODEC_ID_PCM_U8;
    case 16:
      return AV_CODEC_ID_PCM_S16LE;
    case 24:
      return AV_CODEC_ID_PCM_S24LE;
    case 32:
      return AV_CODEC_ID_PCM_S32LE;
    default:
      return AV_CODEC_ID_NONE;
  }
}

// GUIDs that stand for one codec are settled first. The switch comes before the tables because one
// raw-sample tag covers several codecs, told apart by `bits`: WAVE_FORMAT_PCM is S16LE at 16 bits
// and S24LE at 24.
AVCodecID AudioCodecOf(REFGUID subtype, uint32_t tag, int bits) {
  if (subtype == MEDIASUBTYPE_DOLBY_AC3) return AV_CODEC_ID_AC3;
  if (subtype == MEDIASUBTYPE_DTS) return AV_CODEC_ID_DTS;
  if (subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) return AV_CODEC_ID_PCM_DVD;
  if (subtype == MEDIASUBTYPE_MPEG2_AUDIO) return AV_CODEC_ID_MP2;
  if (subtype == kSubtypeVorbis2) return AV_CODEC_ID_VORBIS;
  switch (tag) {
    case WAVE_FORMAT_PCM:
      return PcmCodec(bits, false);
    case WAVE_FORMAT_IEEE_FLOAT:
      return PcmCodec(bits, true);
    // 'twos' is big-endian and 'sowt' little-endian, which makes no difference at 8 bits. Both
    // spellings are listed since a switch compares the tag exactly.
    case MakeFourcc('t', 'w', 'o', 's'):
    case MakeFourcc('T', 'W', 'O', 'S'):
      return bits == 8 ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_S16BE;
    case MakeFourcc('s', 'o', 'w', 't'):
    case MakeFourcc('S', 'O', 'W', 'T'):
      return bits == 8 ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_S16LE;
    case MakeFourcc('r', 'a', 'w', ' '):
    case MakeFourcc('R', 'A', 'W', ' '):
      return AV_CODEC_ID_PCM_U8;
    default:
      break;
  }
  AVCodecID id = FindExtra(std::begin(kExtraAudioTags), std::end(kExtraAudioTags), tag);
  if (id != AV_CODEC_ID_NONE) return id;
  const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), avformat_get_mov_audio_tags(), nullptr};
  return av_codec_get_id(tables, tag);
}

// VORBISFORMAT2: channels, rate, bits and the three header sizes, then the headers. They
// become the decoder's setup bytes in the form with 16-bit lengths.
bool ReadVorbisFormat2(const AM_MEDIA_TYPE& type, CodecInput& in) {
  constexpr size_t kHead = 6 * sizeof(DWORD);
  if (type.cbFormat < kHead) return false;
  DWORD fields[6];
  std::memcpy(fields, type.pbFormat, kHead);
  // Clamping to one above the limit keeps the conversion to int from going negative and still lets
  // AudioInput refuse the value: 0xFFFFFFFF channels become 65, over the limit of 64.
  in.channels = int(std::min<DWORD>(fields[0], kMaxChannels + 1));
  in.sampleRate = int(std::min<DWORD>(fields[1], kMaxSampleRate + 1));
  in.bitsPerSample = int(std::min<DWORD>(fields[2], 64));
  size_t offset = kHead;
  // Each header is written as a big-endian 16-bit length and its bytes, so one of 30 bytes starts
  // with 00 1E; a size over 0xFFFF would not fit. A failure may leave extradata partly filled, so
  // the caller must drop `in`.
  for (int i = 0; i < 3; ++i) {
    const DWORD size = fields[3 + i];
    if (size > 0xFFFF || offset > type.cbFormat || size > type.cbFormat - offset) return false;
    in.extradata.push_back(uint8_t(size >> 8));
    in.extradata.push_back(uint8_t(size & 0xFF));
    in.extradata.insert(in.extradata.end(), type.pbFormat + offset, type.pbFormat + offset + size);
    offset += size;
  }
  return true;
}

// Both block layouts end in the same codec and range checks. The Vorbis one leaves codecTag,
// blockAlign and bitRate at 0, as its header is not read for them.
std::optional<CodecInput> AudioInput(const AM_MEDIA_TYPE& type, std::string* why) {
  CodecInput in;
  if (type.formattype == kFormatVorbis2 && type.pbFormat) {
    if (!ReadVorbisFormat2(type, in)) {
      Fail(why, "Vorbis format block not sound");
      return std::nullopt;
    }
    in.codec = AV_CODEC_ID_VORBIS;
  } else if (type.formattype == FORMAT_WaveFormatEx && type.pbFormat && type.cbFormat >= 16) {
    WAVEFORMATEX wfx{};
    std::memcpy(&wfx, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof(wfx)));
    if (type.cbFormat < sizeof(WAVEFORMATEX)) wfx.cbSize = 0;  // the 16-byte PCM form
    uint32_t tag = wfx.wFormatTag;
    size_t extraOffset = sizeof(WAVEFORMATEX);
    size_t extraLength = wfx.cbSize;
    // cbSize counts the 22 bytes that the extensible form adds, so they are taken off to find the
    // setup bytes: a cbSize of 24 leaves 2, at offset 40. The real format tag is the first field
    // of the SubFormat GUID.
    if (tag == WAVE_FORMAT_EXTENSIBLE && wfx.cbSize >= 22 && type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
      WAVEFORMATEXTENSIBLE wfe;
      std::memcpy(&wfe, type.pbFormat, sizeof(wfe));
      tag = wfe.SubFormat.Data1;
      extraOffset = sizeof(WAVEFORMATEXTENSIBLE);
      extraLength = wfx.cbSize - 22;
    }
    if (!TakeBytes(type, extraOffset, extraLength, in.extradata)) {
      Fail(why, "codec setup bytes run past the format block");
      return std::nullopt;
    }
    in.channels = wfx.nChannels;
    in.sampleRate = int(std::min<DWORD>(wfx.nSamplesPerSec, kMaxSampleRate + 1));
    in.blockAlign = wfx.nBlockAlign;
    in.bitsPerSample = wfx.wBitsPerSample;
    // Widened before multiplying, because 536870912 bytes per second times 8 is 4294967296, one
    // more than 32 bits hold.
    in.bitRate = int64_t(wfx.nAvgBytesPerSec) * 8;
    in.codecTag = IsFourccSubtype(type.subtype) ? type.subtype.Data1 : tag;
    in.codec = AudioCodecOf(type.subtype, in.codecTag, in.bitsPerSample);
    // Retries with the block's own tag when the subtype was a FOURCC that found nothing.
    if (in.codec == AV_CODEC_ID_NONE && in.codecTag != tag) {
      in.codecTag = tag;
      in.codec = AudioCodecOf(type.subtype, tag, in.bitsPerSample);
    }
  } else {
    Fail(why, "audio format type unknown or its block too short");
    return std::nullopt;
  }
  if (in.codec == AV_CODEC_ID_NONE) {
    if (why) *why = "no decoder for the audio subtype " + TagText(in.codecTag);
    return std::nullopt;
  }
  // Also catches the values clamped to one above their limit earlier.
  if (in.channels <= 0 || in.channels > kMaxChannels || in.sampleRate <= 0 || in.sampleRate > kMaxSampleRate) {
    Fail(why, "channel count or sample rate missing or out of range");
    return std::nullopt;
  }
  return in;
}

}  // namespace

// Sorts the sets into two lists before writing, because the record holds all SPS ahead of all PPS
// whatever their order in the input. NAL units of other types are left out.
std::optional<std::vector<uint8_t>> AvcConfigFromParameterSets(const uint8_t* data, size_t size,
                                                               uint32_t nalLengthSize) {
  if (nalLengthSize != 1 && nalLengthSize != 2 && nalLengthSize != 4) return std::nullopt;
  std::vector<std::vector<uint8_t>> sps, pps;
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < 2) return std::nullopt;
    const size_t length = (size_t(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    // An empty set is refused because the next line reads its first byte.
    if (length == 0 || length > size - pos) return std::nullopt;
    // The low five bits of the first byte are the NAL type: 0x67 gives 7, an SPS, and 0x68 gives
    // 8, a PPS.
    const uint8_t nalType = data[pos] & 0x1F;
    // A shorter SPS is passed over, since bytes 1 to 3 of the first one are read below.
    if (nalType == 7 && length >= 4) sps.emplace_back(data + pos, data + pos + length);
    if (nalType == 8) pps.emplace_back(data + pos, data + pos + length);
    pos += length;
  }
  // The record counts SPS in five bits and PPS in eight.
  if (sps.size() > 31 || pps.size() > 255) return std::nullopt;
  // With a length size of 4 and one SPS the last two bytes are 0xFF and 0xE1. Empty input gives a
  // record without sets whose profile bytes stay 0.
  std::vector<uint8_t> avcC = {1, 0, 0, 0, uint8_t(0xFC | (nalLengthSize - 1)), uint8_t(0xE0 | sps.size())};
  if (!sps.empty()) {
    avcC[1] = sps[0][1];  // profile, compatibility and level of the first SPS
    avcC[2] = sps[0][2];
    avcC[3] = sps[0][3];
  }
  // The 16-bit length cannot overflow, as each set came from a field of that width.
  auto append = [&avcC](const std::vector<uint8_t>& set) {
    avcC.push_back(uint8_t(set.size() >> 8));
    avcC.push_back(uint8_t(set.size() & 0xFF));
    avcC.insert(avcC.end(), set.begin(), set.end());
  };
  for (const auto& set : sps) append(set);
  avcC.push_back(uint8_t(pps.size()));
  for (const auto& set : pps) append(set);
  return avcC;
}

// FORMAT_MPEG2Video counts as video under any major type. MPEG-2 audio under a video major type
// goes to the audio reader, which still asks for an audio format block.
std::optional<CodecInput> CodecInputFromMediaType(const AM_MEDIA_TYPE& type, std::string* why) {
  if (type.majortype == MEDIATYPE_Video || type.formattype == FORMAT_MPEG2Video) {
    if (type.subtype == MEDIASUBTYPE_MPEG2_AUDIO) return AudioInput(type, why);
    return VideoInput(type, why);
  }
  if (type.majortype == MEDIATYPE_Audio) return AudioInput(type, why);
  Fail(why, "neither audio nor video");
  return std::nullopt;
}
