/*
 * Checks a media type and reduces it to the picture layout, visible part and aspect ratio. The
 * subtype picks the pixel format, the format block supplies the bitmap header and source
 * rectangle, and gaps are then filled from the buffer size. The result is built in a local and
 * copied out at the end, so a refused type leaves the caller's structure untouched.
 */
#include "platform/dshow/filters/VideoFormat.h"

#include <cstdlib>

#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"

namespace {

bool PictureFormatOf(const GUID& subtype, PictureFormat* format) {
  if (subtype == MEDIASUBTYPE_YV12)
    *format = PictureFormat::Yv12;
  else if (subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV)
    *format = PictureFormat::I420;
  else if (subtype == MEDIASUBTYPE_RGB32)
    *format = PictureFormat::Rgb32;
  else
    return false;
  return true;
}

}  // namespace

HRESULT ParseVideoFormat(const AM_MEDIA_TYPE& type, VideoFormat* out) {
  VideoFormat f;
  if (type.majortype != MEDIATYPE_Video || !PictureFormatOf(type.subtype, &f.buffer.format) || !type.pbFormat)
    return VFW_E_TYPE_NOT_ACCEPTED;

  const BITMAPINFOHEADER* bmi = nullptr;
  RECT source{};
  // The block's length is checked before the cast, so a block too short for its header is refused
  // unread.
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    bmi = &vih->bmiHeader;
    source = vih->rcSource;
  } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    bmi = &vih2->bmiHeader;
    source = vih2->rcSource;
    f.aspectX = static_cast<LONG>(vih2->dwPictAspectRatioX);
    f.aspectY = static_cast<LONG>(vih2->dwPictAspectRatioY);
  } else {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Bounds that keep every size computation far from overflow.
  constexpr LONG kMaxSide = 16384;
  // At the limit an RGB32 picture takes 16384 * 4 * 16384 = 2^30 bytes, which still fits a signed
  // 32-bit value.
  if (bmi->biWidth <= 0 || bmi->biWidth > kMaxSide || bmi->biHeight == 0 || std::abs(bmi->biHeight) > kMaxSide)
    return VFW_E_TYPE_NOT_ACCEPTED;

  const bool rgb = f.buffer.format == PictureFormat::Rgb32;
  f.buffer.width = bmi->biWidth;
  f.buffer.height = std::abs(bmi->biHeight);
  f.buffer.stride = rgb ? bmi->biWidth * 4 : bmi->biWidth;
  // The sign of biHeight matters for RGB32 only: 240 means bottom row first, -240 top row first,
  // and both give a height of 240.
  f.buffer.bottomUp = rgb && bmi->biHeight > 0;

  // A source rectangle that is empty or reaches outside the buffer is ignored, not refused. One of
  // 1920 x 1080 in a 1920 x 1088 buffer is kept and hides the last 8 rows.
  f.visible =
      IsPictureRect(source, f.buffer.width, f.buffer.height) ? source : RECT{0, 0, f.buffer.width, f.buffer.height};
  // One missing term replaces both, since a single term gives no ratio. A VIDEOINFOHEADER carries
  // none and so ends up here.
  if (f.aspectX <= 0 || f.aspectY <= 0) {
    f.aspectX = f.NativeWidth();
    f.aspectY = f.NativeHeight();
  }
  *out = f;
  return S_OK;
}
