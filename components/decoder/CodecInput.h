// What a decoder needs to know about its input, read from a DirectShow media type: the
// libavcodec codec id, the codec's setup bytes (extradata) and the stream's geometry or
// sample format.
//
// The media types follow DirectShow's conventions as the splitters produce them:
//   video  a FOURCC subtype (or MPEG-1/2 GUIDs) with VIDEOINFOHEADER, VIDEOINFOHEADER2,
//          MPEG1VIDEOINFO or MPEG2VIDEOINFO; the bytes after VIDEOINFOHEADER(2) or the
//          sequence header of MPEG1/2VIDEOINFO are the codec's setup bytes. H.264 as 'AVC1'
//          carries its parameter sets in the sequence header (each with a 16-bit big-endian
//          length) and the NAL length size in dwFlags; it is turned into an avcC record.
//   audio  a WAVE format tag or FOURCC subtype (or the DVD GUIDs for AC-3, DTS, LPCM, MPEG-2
//          audio, and the Vorbis GUID) with WAVEFORMATEX(TENSIBLE); the cbSize bytes after it
//          are the setup bytes. Vorbis may also come with a VORBISFORMAT2 block.
//
// Format blocks are untrusted: every length is checked against cbFormat and every size and
// rate against sane limits; a type that does not pass gives no CodecInput.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "platform/dshow/MediaType.h"

struct CodecInput {
  bool video = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  uint32_t codecTag = 0;           // the FOURCC or format tag the type named
  std::vector<uint8_t> extradata;  // the codec's setup bytes, possibly empty
  // Video.
  int width = 0;
  int height = 0;
  REFERENCE_TIME frameTime = 0;  // AvgTimePerFrame, 0 when unknown
  int aspectX = 0;               // picture aspect ratio, 0 when unknown
  int aspectY = 0;
  int bitsPerCodedSample = 0;  // biBitCount
  // Audio.
  int sampleRate = 0;
  int channels = 0;
  int blockAlign = 0;
  int bitsPerSample = 0;
  int64_t bitRate = 0;
};

// Largest picture side and audio rate and channel count accepted from a format block.
constexpr int kMaxPictureSide = 16384;
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 64;

// The decoder input a media type describes, or nothing when it names no codec libavcodec
// knows or its format block is not sound. `why` (optional) receives the reason.
std::optional<CodecInput> CodecInputFromMediaType(const AM_MEDIA_TYPE& type, std::string* why = nullptr);

// An avcC record from the parameter sets of an MPEG2VIDEOINFO sequence header (each
// preceded by a 16-bit big-endian length) and the NAL length size (1, 2 or 4). Nothing when
// the bytes are not a list of such sets or the size is not one of those.
std::optional<std::vector<uint8_t>> AvcConfigFromParameterSets(const uint8_t* data, size_t size,
                                                               uint32_t nalLengthSize);
