/*
 * Turns a video media type into the picture geometry the encoder filters work from. FieldsOf reads
 * either video header form into one common set of fields; FromMediaType checks those numbers
 * before it fills a layout, so a caller gets a complete layout or nothing.
 */
#include "components/videoenc/Yv12Layout.h"

#include <cstdlib>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

namespace {

// `bitmap` points into the media type's own format block, so it must not outlive that type.
struct VideoFields {
  RECT source;
  REFERENCE_TIME frameDuration;
  const BITMAPINFOHEADER* bitmap;
};

std::optional<VideoFields> FieldsOf(const CMediaType& type) {
  if (*type.FormatType() == FORMAT_VideoInfo && type.HasFormatOfSize(sizeof(VIDEOINFOHEADER))) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.Format());
    return VideoFields{vih->rcSource, vih->AvgTimePerFrame, &vih->bmiHeader};
  }
  if (*type.FormatType() == FORMAT_VideoInfo2 && type.HasFormatOfSize(sizeof(VIDEOINFOHEADER2))) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format());
    return VideoFields{vih->rcSource, vih->AvgTimePerFrame, &vih->bmiHeader};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Yv12Layout> Yv12Layout::FromMediaType(const CMediaType& type) {
  if (*type.Type() != MEDIATYPE_Video || *type.Subtype() != MEDIASUBTYPE_YV12) return std::nullopt;
  const std::optional<VideoFields> f = FieldsOf(type);
  if (!f) return std::nullopt;
  const LONG biWidth = f->bitmap->biWidth;
  const LONG biHeight = f->bitmap->biHeight;
  if (biWidth <= 0 || biHeight == 0 || biHeight == LONG(0x80000000) || biWidth > kMaxPictureSide ||
      std::labs(biHeight) > kMaxPictureSide)
    return std::nullopt;
  Yv12Layout layout;
  layout.stride = int(biWidth);
  layout.rows = int(std::labs(biHeight));
  layout.width = layout.stride;
  layout.height = layout.rows;
  const RECT& r = f->source;
  // An empty rectangle means the whole buffer is visible. With biWidth 736, biHeight -480 and a
  // source of 0,0,720,480, the stride is 736, the width 720, and rows and height are both 480.
  if (r.right > r.left && r.bottom > r.top) {
    // A visible area that starts inside the buffer is not supported: pictures start at 0.
    if (r.left != 0 || r.top != 0 || r.right > biWidth || r.bottom > layout.rows) return std::nullopt;
    layout.width = int(r.right);
    layout.height = int(r.bottom);
  }
  // Stride and rows must be even too, because the chroma planes are sized by halving them.
  if (layout.width % 2 || layout.height % 2 || layout.stride % 2 || layout.rows % 2) return std::nullopt;
  layout.frameDuration = f->frameDuration > 0 ? f->frameDuration : 0;
  return layout;
}
