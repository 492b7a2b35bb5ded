#include "components/postvideo/PictureScaler.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

struct Window {
  int x, y, w, h;
};

Window CropWindow(int width, int height, const CropMargins& crop) {
  const int left = crop.left & ~1, top = crop.top & ~1;
  const long long w = (long long)width - left - crop.right;
  const long long h = (long long)height - top - crop.bottom;
  if (crop.left < 0 || crop.right < 0 || crop.top < 0 || crop.bottom < 0 || w < 2 || h < 2)
    return {0, 0, width, height};
  return {left, top, int(w), int(h)};
}

void CopyPlane(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height) {
  for (int r = 0; r < height; ++r) std::memcpy(dst + size_t(r) * dstStride, src + size_t(r) * srcStride, width);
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
    CopyPlane(planes[0], src.yStride, dst.y, dst.yStride, dst.width, dst.height);
    CopyPlane(planes[1], src.cStride, dst.u, dst.cStride, dst.ChromaWidth(), dst.ChromaHeight());
    CopyPlane(planes[2], src.cStride, dst.v, dst.cStride, dst.ChromaWidth(), dst.ChromaHeight());
    return true;
  }
  context_ = sws_getCachedContext(context_, win.w, win.h, AV_PIX_FMT_YUV420P, dst.width, dst.height, AV_PIX_FMT_YUV420P,
                                  SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!context_) return false;
  const int srcStrides[3] = {src.yStride, src.cStride, src.cStride};
  uint8_t* const dstPlanes[3] = {dst.y, dst.u, dst.v};
  const int dstStrides[3] = {dst.yStride, dst.cStride, dst.cStride};
  return sws_scale(context_, planes, srcStrides, 0, win.h, dstPlanes, dstStrides) == dst.height;
}
