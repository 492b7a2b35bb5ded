/*
 * Maps a media type's major type and subtype to a libavcodec decoder, then cuts the codec's
 * private data out of the format block; SubtitleStream uses it both to judge a type and to build
 * the stream.
 */
#include "components/subrender/SubtitleCodec.h"

#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/SubtitleTypes.h"

std::optional<SubtitleCodec> SubtitleCodecOf(const AM_MEDIA_TYPE& type) {
  SubtitleCodec codec;
  if (type.majortype == MEDIATYPE_Text) {
    codec.codec = AV_CODEC_ID_TEXT;
  } else if (type.majortype == MEDIATYPE_Subtitle) {
    const struct {
      const GUID& subtype;
      AVCodecID codec;
      bool bitmap;
    } kinds[] = {
        {MEDIASUBTYPE_UTF8, AV_CODEC_ID_SUBRIP, false},
        {MEDIASUBTYPE_SSA, AV_CODEC_ID_ASS, false},
        {MEDIASUBTYPE_ASS, AV_CODEC_ID_ASS, false},
        {MEDIASUBTYPE_VOBSUB, AV_CODEC_ID_DVD_SUBTITLE, true},
    };
    for (const auto& kind : kinds)
      if (type.subtype == kind.subtype) codec.codec = kind.codec, codec.bitmap = kind.bitmap;
    if (IsLavSubtitleSubtype(type.subtype)) {
      // Any subtitle codec libavcodec knows; its properties say text or bitmap.
      const AVCodecDescriptor* descriptor = avcodec_descriptor_get(AVCodecID(type.subtype.Data1));
      // The subtype's Data1 is only a number until libavcodec confirms it: an unknown id, or a
      // codec of another kind, refuses the type.
      if (!descriptor || descriptor->type != AVMEDIA_TYPE_SUBTITLE) return std::nullopt;
      codec.codec = descriptor->id;
      codec.bitmap = (descriptor->props & AV_CODEC_PROP_BITMAP_SUB) != 0;
    }
    if (codec.codec == AV_CODEC_ID_NONE) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (type.formattype == FORMAT_SubtitleInfo) {
    if (!type.pbFormat || type.cbFormat < sizeof(SUBTITLEINFO)) return std::nullopt;
    const auto* info = reinterpret_cast<const SUBTITLEINFO*>(type.pbFormat);
    // Also keeps the subtraction below from wrapping round. An offset equal to cbFormat is allowed
    // and gives empty private data; with cbFormat 2000 and dwOffset 1600, the last 400 bytes are
    // taken.
    if (info->dwOffset > type.cbFormat) return std::nullopt;
    codec.privateData.assign(reinterpret_cast<const char*>(type.pbFormat) + info->dwOffset,
                             type.cbFormat - info->dwOffset);
  }
  return codec;
}
