/*
 * Picks the stream class for a media type: SubtitleCodecOf judges the type, and its bitmap flag
 * chooses whose Create opens the decoder.
 */
#include "components/subrender/SubtitleStream.h"

#include "components/subrender/BitmapSubtitleStream.h"
#include "components/subrender/SubtitleCodec.h"
#include "components/subrender/TextSubtitleStream.h"

// Opens no decoder, so Create can still fail for a type accepted here.
bool SubtitleStream::Accepts(const AM_MEDIA_TYPE& type) { return SubtitleCodecOf(type).has_value(); }

std::unique_ptr<SubtitleStream> SubtitleStream::Create(const AM_MEDIA_TYPE& type, std::string* error) {
  std::optional<SubtitleCodec> codec = SubtitleCodecOf(type);
  if (!codec) {
    *error = "not a subtitle media type";
    return nullptr;
  }
  if (codec->bitmap) return BitmapSubtitleStream::Create(*codec, error);
  return TextSubtitleStream::Create(*codec, error);
}
