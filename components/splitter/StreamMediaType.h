// The media type and pin name the splitter offers for one libavformat stream.
//
// Types follow DirectShow's conventions, so that the graph builders' tables match them:
// - video: MEDIATYPE_Video with a FOURCC subtype and a VIDEOINFOHEADER followed by the
//   codec's private data (biSize counts it); MPEG-1 video as MEDIASUBTYPE_MPEG1Payload with
//   MPEG1VIDEOINFO, MPEG-2 video as MEDIASUBTYPE_MPEG2_VIDEO with MPEG2VIDEOINFO, both with
//   the sequence header; H.264 in MPEG2VIDEOINFO: 'AVC1' for length-prefixed samples (the
//   parameter sets in the sequence header, each behind a 16-bit big-endian length, the NAL
//   length size in dwFlags), 'H264' for Annex B samples (start codes; the sequence header
//   holds whatever parameter sets the container declared).
// - audio: MEDIATYPE_Audio with a WAVE format tag subtype (AAC 0x00FF, AC-3 0x2000, DTS
//   0x2001, MP3 0x0055, MPEG-1/2 layers I/II 0x0050, WMA 0x0160..0x0163, PCM 0x0001, ...)
//   or a FOURCC subtype ('COOK', 'ATRC', 'SIPR', '14_4', '28_8', 'twos', 'samr', ...) or
//   MEDIASUBTYPE_Vorbis2, always with FORMAT_WaveFormatEx: WAVEFORMATEX followed by the
//   codec's private data (cbSize counts it). nAvgBytesPerSec carries the stream's bit rate.
// - subtitles: MEDIATYPE_Subtitle with FORMAT_SubtitleInfo (see SplitterClsids.h).
//
// Everything read from the container is untrusted: sizes are range-checked, arithmetic is
// checked, and a stream whose values do not fit is refused with a reason.
#pragma once

#include <string>

#include "platform/dshow/MediaType.h"

struct AVStream;

enum class StreamKind { Video, Audio, Subtitle };

struct StreamDescription {
  StreamKind kind = StreamKind::Video;
  CMediaType type;
  std::u16string name;  // "Video", "Audio - English", "Subtitle - Chinese", ...
  // Video: clockwise degrees (0, 90, 180, 270) by which the container's display matrix
  // turns the pictures for showing (IStreamRotation).
  LONG rotation = 0;
};

// Describes `stream`; false with `whyNot` set when the splitter offers no pin for it (data
// streams, attached pictures, codecs without a media type, values out of range).
bool DescribeStream(const AVStream& stream, StreamDescription& out, std::string& whyNot);

// The English name of an ISO 639-2 (or 639-1) code, the code itself when unknown, empty for
// an empty code or "und".
std::string LanguageName(const std::string& code);
