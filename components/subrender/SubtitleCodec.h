// Which libavcodec decoder reads a subtitle stream of a given media type (SubtitleTypes.h),
// with the codec's private data taken from the SUBTITLEINFO format block.
#pragma once

#include <optional>
#include <string>

#include "platform/dshow/MediaType.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

struct SubtitleCodec {
  AVCodecID codec = AV_CODEC_ID_NONE;
  bool bitmap = false;      // DVD, PGS, DVB: palettised pictures; else ASS events
  std::string privateData;  // ASS script header, DVD .idx text, ...
};

// Nothing for a type no subtitle input takes, or whose format block is malformed (too short,
// or a private-data offset beyond its end).
std::optional<SubtitleCodec> SubtitleCodecOf(const AM_MEDIA_TYPE& type);
