/*
 * Both public methods get their source area from CropWindow, so the size CroppedSize reports is
 * the size Scale reads. Scale copies the window when it already has the destination's size;
 * otherwise swscale writes into the destination or into scaled_, which is then copied out.
 * context_ and scaled_ survive between calls, so a run of equal-sized pictures reuses them.
 */
#include "components/postvideo/PictureScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

struct Window {
  int x, y, w, h;
};

Window CropWindow(int width, int height, const CropMargins& crop) {
  // The pixel that rounding gives back stays in the window: width 100 with left 5 and right 3
  // starts at 4 and is 93 wide. The sums are long long so that huge margins cannot overflow.
  const int left = crop.left & ~1, top = crop.top & ~1;
  const long long w = (long long)width - left - crop.right;
  const long long h = (long long)height - top - crop.bottom;
  // One bad margin drops all four, not just its own side.
  if (crop.left < 0 || crop.right < 0 || crop.top < 0 || crop.bottom < 0 || w < 2 || h < 2)
    return {0, 0, width, height};
  return {left, top, int(w), int(h)};
}

}  // namespace

PictureScaler::~PictureScaler() { sws_freeContext(context_); }

void PictureScaler::CroppedSize(int width, int height, const CropMargins& crop, int* outWidth, int* outHeight) {
  const Window w = CropWindow(width, height, crop);
  *outWidth = w.w;
  *outHeight = w.h;
}

bool PictureScaler::Scale(const YV12Picture& src, const CropMargins& crop, const YV12Picture& dst) {
  const Window win = CropWindow(src.width, src.height, crop);
  const uint8_t* planes[3] = {src.y + size_t(win.y) * src.yStride + win.x,
                              src.u + size_t(win.y / 2) * src.cStride + win.x / 2,
                              src.v + size_t(win.y / 2) * src.cStride + win.x / 2};
  if (win.w == dst.width && win.h == dst.height) {
    CopyYV12(YV12Picture{const_cast<uint8_t*>(planes[0]), const_cast<uint8_t*>(planes[1]),
                         const_cast<uint8_t*>(planes[2]), win.w, win.h, src.yStride, src.cStride},
             dst);
    return true;
  }
  // The call may free the context passed in, so its result must replace context_ even when it is
  // null.
  context_ = sws_getCachedContext(context_, win.w, win.h, AV_PIX_FMT_YUV420P, dst.width, dst.height, AV_PIX_FMT_YUV420P,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!context_) return false;
  const bool direct = HasPaddedRows(dst);
  if (!direct && (scaled_.Empty() || scaled_.View().width != dst.width || scaled_.View().height != dst.height))
    scaled_.Reset(dst.width, dst.height);
  const YV12Picture& out = direct ? dst : scaled_.View();
  const int srcStrides[3] = {src.yStride, src.cStride, src.cStride};
  uint8_t* const outPlanes[3] = {out.y, out.u, out.v};
  const int outStrides[3] = {out.yStride, out.cStride, out.cStride};
  // The picture goes in as one slice, so success means that all dst.height rows came out.
  if (sws_scale(context_, planes, srcStrides, 0, win.h, outPlanes, outStrides) != dst.height) return false;
  if (!direct) CopyYV12(out, dst);
  return true;
}
