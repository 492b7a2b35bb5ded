/*
 * Turns the parameters of a libavformat stream into the media type, pin name and rotation of an
 * output pin, or into a short reason why the stream gets no pin. DescribeStream picks the branch
 * by codec type. Each branch checks sizes first, then allocates the format block, fills it,
 * appends the codec's private data and sets the GUIDs. The description is complete only when true
 * is returned, because a failure can leave it half filled. The functions work on their arguments
 * and on constant tables, so they depend on no earlier call.
 */
#include "components/splitter/StreamMediaType.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

#include "components/splitter/SplitterClsids.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/StreamRotation.h"
#include "platform/dshow/SubtitleTypes.h"
#include "platform/kernel/WString.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

namespace {

// Largest picture side we describe: beyond what any decoder here accepts, small enough that
// width × height × 4 fits every 32-bit field derived from it.
constexpr int kMaxPictureSide = 16384;
// A codec's private data in a format block: a cbSize is 16 bits, and no real parameter set,
// script header or setup packet comes near 1 MiB.
constexpr int kMaxAudioExtradata = 0xFFFF;
// Subtitle private data is held to this limit too. Checking it before allocating keeps header plus
// data far inside the ULONG that AllocFormatBuffer takes.
constexpr int kMaxVideoExtradata = 1 << 20;
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// The parameter is an array of exactly five characters, four and the terminator, so a literal of
// any other length does not compile.
constexpr DWORD Fourcc(const char (&s)[5]) { return MakeFourcc(s[0], s[1], s[2], s[3]); }

struct CodecFourcc {
  AVCodecID id;
  DWORD fourcc;
};

// Looked up before libavformat's RIFF tags, so an entry here overrides theirs. H.264, MPEG-1 and
// MPEG-2 have no entry because DescribeVideo handles them before it asks for a FOURCC. The MPEG4
// and MSMPEG4V3 entries count only when the container has no printable tag of its own.
const CodecFourcc kVideoFourccs[] = {
    {AV_CODEC_ID_MPEG4, Fourcc("MP4V")},     {AV_CODEC_ID_MSMPEG4V1, Fourcc("MPG4")},
    {AV_CODEC_ID_MSMPEG4V2, Fourcc("MP42")}, {AV_CODEC_ID_MSMPEG4V3, Fourcc("MP43")},
    {AV_CODEC_ID_WMV1, Fourcc("WMV1")},      {AV_CODEC_ID_WMV2, Fourcc("WMV2")},
    {AV_CODEC_ID_WMV3, Fourcc("WMV3")},      {AV_CODEC_ID_VC1, Fourcc("WVC1")},
    {AV_CODEC_ID_RV10, Fourcc("RV10")},      {AV_CODEC_ID_RV20, Fourcc("RV20")},
    {AV_CODEC_ID_RV30, Fourcc("RV30")},      {AV_CODEC_ID_RV40, Fourcc("RV40")},
    {AV_CODEC_ID_FLV1, Fourcc("FLV1")},      {AV_CODEC_ID_H263, Fourcc("H263")},
    {AV_CODEC_ID_H261, Fourcc("H261")},      {AV_CODEC_ID_VP6, Fourcc("VP60")},
    {AV_CODEC_ID_VP6F, Fourcc("VP6F")},      {AV_CODEC_ID_VP6A, Fourcc("VP6A")},
    {AV_CODEC_ID_VP8, Fourcc("VP80")},       {AV_CODEC_ID_VP9, Fourcc("VP90")},
    {AV_CODEC_ID_AV1, Fourcc("AV01")},       {AV_CODEC_ID_HEVC, Fourcc("HVC1")},
    {AV_CODEC_ID_MJPEG, Fourcc("MJPG")},     {AV_CODEC_ID_THEORA, Fourcc("THEO")},
    {AV_CODEC_ID_HUFFYUV, Fourcc("HFYU")},   {AV_CODEC_ID_CINEPAK, Fourcc("cvid")},
    {AV_CODEC_ID_SVQ1, Fourcc("SVQ1")},      {AV_CODEC_ID_SVQ3, Fourcc("SVQ3")},
    {AV_CODEC_ID_PNG, Fourcc("PNG ")},       {AV_CODEC_ID_INDEO3, Fourcc("IV31")},
    {AV_CODEC_ID_MSVIDEO1, Fourcc("CRAM")},  {AV_CODEC_ID_TSCC, Fourcc("TSCC")},
    {AV_CODEC_ID_ZLIB, Fourcc("ZLIB")},
};

// Values up to 0xFFFF are WAVE format tags and also go into wFormatTag; larger ones are FOURCCs
// and appear in the subtype only. Codecs may share a value: the integer PCM formats at 0x0001 are
// told apart by wBitsPerSample.
const CodecFourcc kAudioFourccs[] = {
    {AV_CODEC_ID_AAC, 0x00FF},
    {AV_CODEC_ID_AC3, 0x2000},
    {AV_CODEC_ID_DTS, 0x2001},
    {AV_CODEC_ID_EAC3, Fourcc("EAC3")},
    {AV_CODEC_ID_MP3, 0x0055},
    {AV_CODEC_ID_MP2, 0x0050},
    {AV_CODEC_ID_MP1, 0x0050},
    {AV_CODEC_ID_WMAV1, 0x0160},
    {AV_CODEC_ID_WMAV2, 0x0161},
    {AV_CODEC_ID_WMAPRO, 0x0162},
    {AV_CODEC_ID_WMALOSSLESS, 0x0163},
    {AV_CODEC_ID_COOK, Fourcc("COOK")},
    {AV_CODEC_ID_ATRAC3, Fourcc("ATRC")},
    {AV_CODEC_ID_SIPR, Fourcc("SIPR")},
    {AV_CODEC_ID_RA_144, Fourcc("14_4")},
    {AV_CODEC_ID_RA_288, Fourcc("28_8")},
    {AV_CODEC_ID_PCM_S16LE, 0x0001},
    {AV_CODEC_ID_PCM_U8, 0x0001},
    {AV_CODEC_ID_PCM_S24LE, 0x0001},
    {AV_CODEC_ID_PCM_S32LE, 0x0001},
    {AV_CODEC_ID_PCM_F32LE, 0x0003},
    {AV_CODEC_ID_PCM_S16BE, Fourcc("twos")},
    {AV_CODEC_ID_PCM_MULAW, Fourcc("ulaw")},
    {AV_CODEC_ID_PCM_ALAW, 0x0006},
    {AV_CODEC_ID_AMR_NB, Fourcc("samr")},
    {AV_CODEC_ID_AMR_WB, Fourcc("sawb")},
    {AV_CODEC_ID_FLAC, 0xF1AC},
    {AV_CODEC_ID_OPUS, Fourcc("Opus")},
    {AV_CODEC_ID_ALAC, Fourcc("alac")},
    {AV_CODEC_ID_ADPCM_IMA_WAV, 0x0011},
    {AV_CODEC_ID_ADPCM_MS, 0x0002},
};

const CodecFourcc* Find(const CodecFourcc* begin, const CodecFourcc* end, AVCodecID id) {
  const CodecFourcc* hit = std::find_if(begin, end, [id](const CodecFourcc& e) { return e.id == id; });
  return hit == end ? nullptr : hit;
}

// Tests the four bytes from the lowest up; a space passes, as in "PNG ". A plain number does not:
// in 0x0055 the lowest byte is a letter, but the next one is 0.
bool IsPrintableFourcc(uint32_t tag) {
  for (int i = 0; i < 4; ++i) {
    const int c = (tag >> (8 * i)) & 0xFF;
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Works byte by byte and leaves digits and signs alone: "xvid", 0x64697678, becomes "XVID",
// 0x44495658.
uint32_t UpperFourcc(uint32_t tag) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) out |= uint32_t(std::toupper(int((tag >> (8 * i)) & 0xFF))) << (8 * i);
  return out;
}

// A missing key and a stream without metadata both give an empty string, so callers need only test
// for empty.
std::string Metadata(const AVStream& stream, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(stream.metadata, key, nullptr, 0);
  return e && e->value ? std::string(e->value) : std::string();
}

std::string Trimmed(std::string s) {
  // The parameter is an unsigned char because isspace is undefined for negative values, which the
  // bytes of UTF-8 text would be where char is signed.
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  // base() of the reverse iterator points just behind the last character kept. A string of blanks
  // is already empty here, and the second erase then has nothing to remove.
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// "Audio - English": the kind, then the language, else the title.
std::u16string PinName(const AVStream& stream, const char* kind) {
  // LanguageName hands an unknown code back unchanged, so the title is used only when the language
  // is missing, blank or "und".
  std::string detail = LanguageName(Trimmed(Metadata(stream, "language")));
  if (detail.empty()) detail = Trimmed(Metadata(stream, "title"));
  std::string name = kind;
  if (!detail.empty()) name += " - " + detail;
  return Utf8ToWide(name);
}

// The display matrix's turn in clockwise degrees (libavutil's angle is counter-clockwise).
// A matrix that also mirrors the picture is taken for its turn alone.
LONG DisplayRotation(const AVStream& stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The angle function reads nine 32-bit values, so side data shorter than 36 bytes is treated as
  // no rotation.
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (counterClockwise != counterClockwise) return 0;  // NaN: a degenerate matrix
  return QuarterTurn(-counterClockwise);
}

// 100 ns per frame from the stream's average (or base) frame rate, 0 when unknown.
REFERENCE_TIME FrameDuration(const AVStream& stream) {
  AVRational rate = stream.avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream.r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  // av_rescale uses a wider intermediate and rounds to nearest: 30000/1001 frames per second gives
  // 10000000 × 1001 / 30000 = 333667. Both parts of the rate are positive here, so there is no
  // division by zero.
  return av_rescale(kUnitsPerSecond, rate.den, rate.num);
}

// Saturates instead of wrapping: 5000000000 becomes 4294967295, and a negative or unknown rate
// becomes 0.
DWORD ClampToDword(int64_t v) {
  if (v <= 0) return 0;
  return v > int64_t(std::numeric_limits<DWORD>::max()) ? std::numeric_limits<DWORD>::max() : DWORD(v);
}

// Has to pass before FillVideoHeader runs, whose size arithmetic relies on these bounds.
bool PictureSize(const AVCodecParameters& par, std::string& whyNot) {
  if (par.width <= 0 || par.height <= 0 || par.width > kMaxPictureSide || par.height > kMaxPictureSide) {
    whyNot = "picture size " + std::to_string(par.width) + "x" + std::to_string(par.height) + " out of range";
    return false;
  }
  return true;
}

// Takes the fields one by one because they sit in differently laid out structures:
// VIDEOINFOHEADER, VIDEOINFOHEADER2 and the header inside MPEG1VIDEOINFO.
void FillVideoHeader(const AVStream& stream, DWORD fourcc, RECT& source, RECT& target, DWORD& bitRate,
                     REFERENCE_TIME& frameDuration, BITMAPINFOHEADER& bmi) {
  const AVCodecParameters& par = *stream.codecpar;
  source = target = RECT{0, 0, par.width, par.height};
  bitRate = ClampToDword(par.bit_rate);
  frameDuration = FrameDuration(stream);
  // The bare header size; a caller that puts private data right behind the header has to raise it
  // afterwards, as DescribeVideo does.
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = par.width;
  bmi.biHeight = par.height;
  bmi.biPlanes = 1;
  // A depth that is missing or above 64 is given as 24.
  bmi.biBitCount =
      WORD(par.bits_per_coded_sample > 0 && par.bits_per_coded_sample <= 64 ? par.bits_per_coded_sample : 24);
  bmi.biCompression = fourcc;
  // One and a half bytes per pixel, as in a 4:2:0 picture: 1920 × 1080 gives 3110400.
  bmi.biSizeImage = DWORD(int64_t(par.width) * par.height * 3 / 2);  // sides ≤ 16384: fits
}

// MPEG2VIDEOINFO with `sequence` as its sequence header.
bool MakeMpeg2Type(const AVStream& stream, const GUID& subtype, DWORD fourcc, const std::vector<uint8_t>& sequence,
                   DWORD profile, DWORD level, DWORD flags, CMediaType& mt) {
  // The structure ends in an array declared with one DWORD. Counting from its offset with at least
  // 4 bytes keeps that element inside the block when there is no sequence header; a 40-byte
  // sequence gets exactly 40.
  const size_t size = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + std::max<size_t>(sequence.size(), 4);
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(ULONG(size)));
  // Allocation is the one way this function fails, which is why its callers report "out of memory"
  // whenever it returns false.
  if (!info) return false;
  VIDEOINFOHEADER2& hdr = info->hdr;
  FillVideoHeader(stream, fourcc, hdr.rcSource, hdr.rcTarget, hdr.dwBitRate, hdr.AvgTimePerFrame, hdr.bmiHeader);
  const AVCodecParameters& par = *stream.codecpar;
  // The container's pixel aspect goes before the codec's, and anything unusable counts as square
  // pixels.
  AVRational aspect = stream.sample_aspect_ratio.num > 0 ? stream.sample_aspect_ratio : par.sample_aspect_ratio;
  if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
  AVRational picture{0, 1};
  // Picture aspect is size times pixel aspect in lowest terms: 720x576 with 16:15 pixels is
  // 11520:8640, so 4:3. The products are 64-bit, and the limit makes both results fit an int.
  av_reduce(&picture.num, &picture.den, int64_t(par.width) * aspect.num, int64_t(par.height) * aspect.den, 1 << 30);
  // An extreme ratio can be reduced to 0 on one side; at least 1 is kept on each.
  hdr.dwPictAspectRatioX = DWORD(std::max(picture.num, 1));
  hdr.dwPictAspectRatioY = DWORD(std::max(picture.den, 1));
  info->cbSequenceHeader = DWORD(sequence.size());
  info->dwProfile = profile;
  info->dwLevel = level;
  info->dwFlags = flags;
  if (!sequence.empty()) std::memcpy(info->dwSequenceHeader, sequence.data(), sequence.size());
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_MPEG2Video);
  return true;
}

// avcC (ISO 14496-15) to the sequence header form: every SPS and PPS behind a 16-bit
// big-endian length. False when the record is damaged.
bool AvcConfigToSequence(const uint8_t* p, size_t n, std::vector<uint8_t>& out, DWORD& nalLengthSize) {
  // Five fixed bytes and the two set counts make the usual minimum of 7; the first byte is the
  // record's version, 1.
  if (n < 7 || p[0] != 1) return false;
  // The low two bits hold the length size minus one, so 0xFF gives 4 bytes.
  nalLengthSize = (p[4] & 3) + 1u;
  size_t at = 5;
  for (int set = 0; set < 2; ++set) {
    if (at >= n) return set == 1;  // a record may end before its PPS list
    // The SPS count has only the low five bits of its byte, the PPS count the whole byte: 0xE1
    // means one SPS.
    unsigned count = set == 0 ? (p[at] & 0x1F) : p[at];
    ++at;
    for (unsigned i = 0; i < count; ++i) {
      // `at` never passes `n`, because it advances only over bytes already checked, so these
      // unsigned subtractions cannot wrap. The order matters: the second check subtracts 2 and
      // relies on this one.
      if (n - at < 2) return false;
      const size_t len = (size_t(p[at]) << 8) | p[at + 1];
      if (n - at - 2 < len) return false;
      // The length bytes are copied with the set, since the record already stores them in the form
      // wanted. With length bytes 00 19 the set has 25 bytes, 27 are copied and `at` moves on by
      // 27.
      out.insert(out.end(), p + at, p + at + 2 + len);
      at += 2 + len;
    }
  }
  return true;
}

bool DescribeH264(const AVStream& stream, CMediaType& mt, std::string& whyNot) {
  const AVCodecParameters& par = *stream.codecpar;
  const uint8_t* extra = par.extradata;
  // A null pointer or a size that is not positive counts as no private data, so the first byte is
  // read only when it exists.
  const size_t extraSize = par.extradata && par.extradata_size > 0 ? size_t(par.extradata_size) : 0;
  if (extraSize > size_t(kMaxVideoExtradata)) {
    whyNot = "codec private data too large";
    return false;
  }
  std::vector<uint8_t> sequence;
  // A first byte of 1 marks an AVC configuration record; byte-stream headers begin with the zeros
  // of a start code.
  if (extraSize > 0 && extra[0] == 1) {
    DWORD nalLengthSize = 4;
    if (!AvcConfigToSequence(extra, extraSize, sequence, nalLengthSize)) {
      whyNot = "damaged AVC configuration record";
      return false;
    }
    // Bytes 1 and 3 of the record are profile and level; they can be read because the record has
    // just been found to have at least 7 bytes. dwFlags carries the NAL length size, which a
    // decoder needs to split the samples into units.
    return MakeMpeg2Type(stream, MEDIASUBTYPE_AVC1, Fourcc("AVC1"), sequence, DWORD(extra[1]), DWORD(extra[3]),
                         nalLengthSize, mt) ||
           (whyNot = "out of memory", false);
  }
  // Byte-stream form: the private data goes in unchanged and dwFlags is 0, as no length prefixes
  // are announced. libavcodec marks an unknown profile or level with a negative number, given here
  // as 0.
  sequence.assign(extra, extra + extraSize);
  const DWORD profile = par.profile > 0 ? DWORD(par.profile) : 0;
  const DWORD level = par.level > 0 ? DWORD(par.level) : 0;
  return MakeMpeg2Type(stream, MEDIASUBTYPE_H264, Fourcc("H264"), sequence, profile, level, 0, mt) ||
         (whyNot = "out of memory", false);
}

bool DescribeMpeg1Video(const AVStream& stream, CMediaType& mt, std::string& whyNot) {
  const AVCodecParameters& par = *stream.codecpar;
  const size_t extraSize = par.extradata && par.extradata_size > 0 ? size_t(par.extradata_size) : 0;
  if (extraSize > size_t(kMaxVideoExtradata)) {
    whyNot = "codec private data too large";
    return false;
  }
  // As in MakeMpeg2Type, the one declared element of the trailing array stays inside the block
  // even without a sequence header.
  const size_t size = offsetof(MPEG1VIDEOINFO, bSequenceHeader) + std::max<size_t>(extraSize, 1);
  auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(mt.AllocFormatBuffer(ULONG(size)));
  if (!info) {
    whyNot = "out of memory";
    return false;
  }
  // The FOURCC is 0 because the subtype alone names the codec.
  FillVideoHeader(stream, 0, info->hdr.rcSource, info->hdr.rcTarget, info->hdr.dwBitRate, info->hdr.AvgTimePerFrame,
                  info->hdr.bmiHeader);
  info->cbSequenceHeader = DWORD(extraSize);
  if (extraSize) std::memcpy(info->bSequenceHeader, par.extradata, extraSize);
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
  mt.SetFormatType(&FORMAT_MPEGVideo);
  return true;
}

// The FOURCC of a video stream: the table's, or for MPEG-4 Visual in a FOURCC container
// the container's own (XVID, DIVX, DX50, FMP4), or libavformat's RIFF tag.
DWORD VideoFourcc(const AVCodecParameters& par) {
  // For these two codecs the container's tag tells variants apart that the table would merge, so
  // it wins if printable. "xvid" gives XVID, the same as "XVID"; a tag of 0 falls through to the
  // table's MP4V or MP43.
  if ((par.codec_id == AV_CODEC_ID_MPEG4 || par.codec_id == AV_CODEC_ID_MSMPEG4V3) && par.codec_tag &&
      IsPrintableFourcc(par.codec_tag))
    return UpperFourcc(par.codec_tag);
  if (const CodecFourcc* e = Find(std::begin(kVideoFourccs), std::end(kVideoFourccs), par.codec_id)) return e->fourcc;
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  const unsigned int tag = av_codec_get_tag(tables, par.codec_id);
  if (tag) return tag;
  // Last resort, with the tag's case kept; 0 tells DescribeVideo that no type can be made.
  return par.codec_tag && IsPrintableFourcc(par.codec_tag) ? par.codec_tag : 0;
}

bool DescribeVideo(const AVStream& stream, CMediaType& mt, std::string& whyNot) {
  const AVCodecParameters& par = *stream.codecpar;
  // Cover art is listed as a video stream but holds a single still picture, so it gets no pin.
  if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) {
    whyNot = "attached picture";
    return false;
  }
  if (!PictureSize(par, whyNot)) return false;
  // Set before the switch so that the H.264, MPEG-1 and MPEG-2 branches, which return from inside
  // it, have these too.
  mt.SetTemporalCompression(TRUE);
  mt.SetVariableSize();
  switch (par.codec_id) {
    case AV_CODEC_ID_H264:
      return DescribeH264(stream, mt, whyNot);
    case AV_CODEC_ID_MPEG1VIDEO:
      return DescribeMpeg1Video(stream, mt, whyNot);
    case AV_CODEC_ID_MPEG2VIDEO: {
      const size_t n = par.extradata && par.extradata_size > 0 ? size_t(par.extradata_size) : 0;
      if (n > size_t(kMaxVideoExtradata)) return (whyNot = "codec private data too large", false);
      // Unlike the AVC form, the sequence header is passed on as it is, with no length prefixes.
      std::vector<uint8_t> sequence(par.extradata, par.extradata + n);
      return MakeMpeg2Type(stream, MEDIASUBTYPE_MPEG2_VIDEO, 0, sequence, par.profile > 0 ? DWORD(par.profile) : 0,
                           par.level > 0 ? DWORD(par.level) : 0, 0, mt) ||
             (whyNot = "out of memory", false);
    }
    default:
      break;
  }
  const DWORD fourcc = VideoFourcc(par);
  if (!fourcc) {
    whyNot = std::string("no media type for video codec ") + avcodec_get_name(par.codec_id);
    return false;
  }
  const size_t extraSize = par.extradata && par.extradata_size > 0 ? size_t(par.extradata_size) : 0;
  if (extraSize > size_t(kMaxVideoExtradata)) {
    whyNot = "codec private data too large";
    return false;
  }
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(ULONG(sizeof(VIDEOINFOHEADER) + extraSize)));
  if (!vih) {
    whyNot = "out of memory";
    return false;
  }
  FillVideoHeader(stream, fourcc, vih->rcSource, vih->rcTarget, vih->dwBitRate, vih->AvgTimePerFrame, vih->bmiHeader);
  // Corrects the size FillVideoHeader has just written, so it must come after that call. Readers
  // take biSize minus 40 as the length of the private data: 5 extra bytes give 45.
  vih->bmiHeader.biSize = DWORD(sizeof(BITMAPINFOHEADER) + extraSize);
  if (extraSize) std::memcpy(reinterpret_cast<BYTE*>(vih) + sizeof(VIDEOINFOHEADER), par.extradata, extraSize);
  const GUID subtype = FourccSubtype(fourcc);
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  return true;
}

bool AudioSubtype(const AVCodecParameters& par, GUID& subtype, WORD& tag) {
  // These two codecs have subtypes of their own that are not built from a tag, hence tag 0.
  if (par.codec_id == AV_CODEC_ID_VORBIS) {
    subtype = MEDIASUBTYPE_Vorbis2;
    tag = 0;
    return true;
  }
  if (par.codec_id == AV_CODEC_ID_PCM_DVD) {
    subtype = MEDIASUBTYPE_DVD_LPCM_AUDIO;
    tag = 0;
    return true;
  }
  DWORD fourcc = 0;
  if (const CodecFourcc* e = Find(std::begin(kAudioFourccs), std::end(kAudioFourccs), par.codec_id)) {
    fourcc = e->fourcc;
  } else {
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    fourcc = av_codec_get_tag(tables, par.codec_id);
  }
  if (!fourcc) return false;
  subtype = FourccSubtype(fourcc);
  // AAC's 0x00FF fits and becomes the tag; a FOURCC such as EAC3 does not fit the 16-bit field, so
  // it leaves 0 and the subtype identifies the codec.
  tag = fourcc <= 0xFFFF ? WORD(fourcc) : 0;
  return true;
}

bool DescribeAudio(const AVStream& stream, CMediaType& mt, std::string& whyNot) {
  const AVCodecParameters& par = *stream.codecpar;
  GUID subtype{};
  WORD tag = 0;
  if (!AudioSubtype(par, subtype, tag)) {
    whyNot = std::string("no media type for audio codec ") + avcodec_get_name(par.codec_id);
    return false;
  }
  const int channels = par.ch_layout.nb_channels;
  // Checked before the narrowing to WORD and DWORD below, and before both values are used as
  // factors.
  if (channels <= 0 || channels > 64 || par.sample_rate <= 0) {
    whyNot = "channel count " + std::to_string(channels) + " or sample rate " + std::to_string(par.sample_rate) +
             " out of range";
    return false;
  }
  const size_t extraSize = par.extradata && par.extradata_size > 0 ? size_t(par.extradata_size) : 0;
  if (extraSize > size_t(kMaxAudioExtradata)) {
    whyNot = "codec private data too large";
    return false;
  }
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(ULONG(sizeof(WAVEFORMATEX) + extraSize)));
  if (!wfx) {
    whyNot = "out of memory";
    return false;
  }
  wfx->wFormatTag = tag;
  wfx->nChannels = WORD(channels);
  wfx->nSamplesPerSec = DWORD(par.sample_rate);
  wfx->nAvgBytesPerSec = ClampToDword(par.bit_rate / 8);
  wfx->nBlockAlign = WORD(std::clamp(par.block_align, 0, 0xFFFF));
  int bits = par.bits_per_coded_sample > 0 ? par.bits_per_coded_sample : par.bits_per_raw_sample;
  wfx->wBitsPerSample = WORD(std::clamp(bits, 0, 64));
  if (wfx->nAvgBytesPerSec == 0 && bits > 0) {  // PCM: the rate follows from the samples
    // 48000 Hz, 2 channels and 16 bits give 192000 bytes per second. The product is formed in 64
    // bits and clamped afterwards.
    const int64_t bytes = int64_t(par.sample_rate) * channels * bits / 8;
    wfx->nAvgBytesPerSec = ClampToDword(bytes);
  }
  // Each sample is rounded up to whole bytes: 24-bit stereo gives 2 × 3 = 6, and 20 bits would
  // also take 3 bytes per channel.
  if (wfx->nBlockAlign == 0 && tag == 0x0001 && bits > 0) wfx->nBlockAlign = WORD(channels * ((bits + 7) / 8));
  wfx->cbSize = WORD(extraSize);
  if (extraSize) std::memcpy(reinterpret_cast<BYTE*>(wfx) + sizeof(WAVEFORMATEX), par.extradata, extraSize);
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  // Only PCM, integer or float, is described by a fixed sample size, its block; compressed packets
  // vary in length.
  if (wfx->nBlockAlign && (tag == 0x0001 || tag == 0x0003)) {
    mt.SetSampleSize(wfx->nBlockAlign);
  } else {
    mt.SetVariableSize();
  }
  return true;
}

bool DescribeSubtitle(const AVStream& stream, CMediaType& mt, std::string& whyNot) {
  const AVCodecParameters& par = *stream.codecpar;
  GUID subtype{};
  switch (par.codec_id) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT:
      subtype = MEDIASUBTYPE_UTF8;
      break;
    case AV_CODEC_ID_SSA:
      subtype = MEDIASUBTYPE_SSA;
      break;
    case AV_CODEC_ID_ASS:
      subtype = MEDIASUBTYPE_ASS;
      break;
    case AV_CODEC_ID_DVD_SUBTITLE:
      subtype = MEDIASUBTYPE_VOBSUB;
      break;
    default:
      if (par.codec_id == AV_CODEC_ID_NONE) return (whyNot = "unknown subtitle codec", false);
      // Codecs without a subtype of their own share one GUID whose Data1 is replaced by the
      // libavcodec id. The receiver can read the codec back from it, provided that it uses the
      // same numbering.
      subtype = MEDIASUBTYPE_LavSubtitle;
      subtype.Data1 = uint32_t(par.codec_id);
      break;
  }
  const size_t extraSize = par.extradata && par.extradata_size > 0 ? size_t(par.extradata_size) : 0;
  if (extraSize > size_t(kMaxVideoExtradata)) return (whyNot = "codec private data too large", false);
  auto* info = reinterpret_cast<SUBTITLEINFO*>(mt.AllocFormatBuffer(ULONG(sizeof(SUBTITLEINFO) + extraSize)));
  if (!info) return (whyNot = "out of memory", false);
  // Tells the reader where the private data starts: directly behind the structure, where the copy
  // below puts it.
  info->dwOffset = sizeof(SUBTITLEINFO);
  // The language tag and, below, the title come from the file and can have any length, so both are
  // cut before they are copied into fixed arrays. Titles are cut at 255 UTF-16 units, 510 bytes.
  const std::string lang = Metadata(stream, "language").substr(0, 3);
  std::memcpy(info->IsoLang, lang.c_str(), lang.size());
  const std::u16string title = Utf8ToWide(Trimmed(Metadata(stream, "title"))).substr(0, 255);
  std::memcpy(info->TrackName, title.data(), title.size() * sizeof(char16_t));
  if (extraSize) std::memcpy(reinterpret_cast<BYTE*>(info) + sizeof(SUBTITLEINFO), par.extradata, extraSize);
  mt.SetType(&MEDIATYPE_Subtitle);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_SubtitleInfo);
  mt.SetVariableSize();
  return true;
}

}  // namespace

// "ENG" and "en" both give "English", "und" and an empty code give an empty string, and an
// unlisted code such as "xyz" comes back as it was passed, not lower-cased.
std::string LanguageName(const std::string& code) {
  static const struct {
    const char* codes[3];
    const char* name;
  } kNames[] = {
      {{"eng", "en"}, "English"},      {{"chi", "zho", "zh"}, "Chinese"}, {{"jpn", "ja"}, "Japanese"},
      {{"kor", "ko"}, "Korean"},       {{"fre", "fra", "fr"}, "French"},  {{"ger", "deu", "de"}, "German"},
      {{"spa", "es"}, "Spanish"},      {{"ita", "it"}, "Italian"},        {{"rus", "ru"}, "Russian"},
      {{"por", "pt"}, "Portuguese"},   {{"ara", "ar"}, "Arabic"},         {{"hin", "hi"}, "Hindi"},
      {{"tha", "th"}, "Thai"},         {{"vie", "vi"}, "Vietnamese"},     {{"dut", "nld", "nl"}, "Dutch"},
      {{"swe", "sv"}, "Swedish"},      {{"pol", "pl"}, "Polish"},         {{"tur", "tr"}, "Turkish"},
      {{"cze", "ces", "cs"}, "Czech"}, {{"gre", "ell", "el"}, "Greek"},   {{"heb", "he"}, "Hebrew"},
      {{"ind", "id"}, "Indonesian"},   {{"may", "msa", "ms"}, "Malay"},   {{"fin", "fi"}, "Finnish"},
      {{"dan", "da"}, "Danish"},       {{"nor", "no"}, "Norwegian"},      {{"hun", "hu"}, "Hungarian"},
      {{"ukr", "uk"}, "Ukrainian"},    {{"cat", "ca"}, "Catalan"},        {{"yue"}, "Cantonese"},
  };
  std::string lower;
  for (char c : code) lower += char(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty() || lower == "und") return {};
  // Entries with fewer than three codes end in null pointers ("yue" leaves two), so each one is
  // tested before the comparison.
  for (const auto& entry : kNames)
    for (const char* c : entry.codes)
      if (c && lower == c) return entry.name;
  return code;
}

bool DescribeStream(const AVStream& stream, StreamDescription& out, std::string& whyNot) {
  if (!stream.codecpar) return (whyNot = "no codec parameters", false);
  // Clears what an earlier use of `out` left in the type. The rotation is written only for video,
  // so for other kinds it keeps the value it had.
  out.type = CMediaType();
  switch (stream.codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      out.kind = StreamKind::Video;
      out.name = PinName(stream, "Video");
      out.rotation = DisplayRotation(stream);
      return DescribeVideo(stream, out.type, whyNot);
    case AVMEDIA_TYPE_AUDIO:
      out.kind = StreamKind::Audio;
      out.name = PinName(stream, "Audio");
      return DescribeAudio(stream, out.type, whyNot);
    case AVMEDIA_TYPE_SUBTITLE:
      out.kind = StreamKind::Subtitle;
      out.name = PinName(stream, "Subtitle");
      return DescribeSubtitle(stream, out.type, whyNot);
    default:
      // av_get_media_type_string returns null for a type it does not know, and a string cannot be
      // built from null, hence the test and the word "data".
      whyNot =
          std::string("no pin for a ") +
          (av_get_media_type_string(stream.codecpar->codec_type) ? av_get_media_type_string(stream.codecpar->codec_type)
                                                                 : "data") +
          " stream";
      return false;
  }
}
