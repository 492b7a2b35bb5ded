/*
 * Process settles the composing size through OutputSizeFor, then scales and draws in the output
 * buffer itself or, when the sizes differ, in composed_, which fitScaler_ resizes afterwards.
 * Overlay positions therefore count in pixels of the requested size in both cases.
 */
#include "components/postvideo/PostVideoPipeline.h"

#include <algorithm>

namespace {
// Clears the lowest bit, then applies the floor: 1081 gives 1080, while 1 and 0 give 2.
int EvenSide(int side) { return std::max(2, side & ~1); }
}  // namespace

void PostVideoPipeline::SetCrop(const CropMargins& crop) {
  std::lock_guard<std::mutex> hold(geometryLock_);
  crop_ = crop;
}

void PostVideoPipeline::SetOutputSize(int width, int height) {
  std::lock_guard<std::mutex> hold(geometryLock_);
  width_ = width;
  height_ = height;
}

void PostVideoPipeline::OutputSizeFor(int width, int height, int* outWidth, int* outHeight) const {
  int w = 0, h = 0;
  {
    std::lock_guard<std::mutex> hold(geometryLock_);
    PictureScaler::CroppedSize(width, height, crop_, &w, &h);
    if (width_ > 0) w = width_;
    if (height_ > 0) h = height_;
  }
  *outWidth = EvenSide(std::min(w, kMaxOutputSide));
  *outHeight = EvenSide(std::min(h, kMaxOutputSide));
}

bool PostVideoPipeline::Process(const YV12Picture& in, const YV12Picture& out, int64_t time) {
  CropMargins crop;
  {
    // The lock must end with this block: OutputSizeFor takes the same non-recursive mutex.
    std::lock_guard<std::mutex> hold(geometryLock_);
    crop = crop_;
  }
  int w = 0, h = 0;
  OutputSizeFor(in.width, in.height, &w, &h);
  if (w == out.width && h == out.height) {
    if (!scaler_.Scale(in, crop, out)) return false;
    DrawOverlays(out, time);
    return true;
  }
  if (composed_.Empty() || composed_.View().width != w || composed_.View().height != h) composed_.Reset(w, h);
  if (!scaler_.Scale(in, crop, composed_.View())) return false;
  DrawOverlays(composed_.View(), time);
  return fitScaler_.Scale(composed_.View(), CropMargins{}, out);
}

void PostVideoPipeline::DrawOverlays(const YV12Picture& picture, int64_t time) {
  // Read once, so the logo and the declaration follow the same length within a picture.
  const int64_t length = movieLength_.load();
  logo_.Draw(picture, time, length);
  declaration_.Draw(picture, time, length);
  subtitle_.Draw(picture, time);
}
