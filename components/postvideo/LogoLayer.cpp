/*
 * Keeps a logo ready for blending and lays it over the video pictures for which the schedule says
 * it is due. Clear drops just the bitmap, so a later SetPicture shows at the position and schedule
 * already set.
 */
#include "components/postvideo/LogoLayer.h"

#include "components/postvideo/PictureFile.h"

bool LogoLayer::SetPicture(const std::string& path, std::string* error) {
  std::optional<RgbaPicture> picture = RgbaPicture::Load(path, error);
  // Stays null when decoding fails, so the swap below also removes the earlier logo.
  std::shared_ptr<const OverlayBitmap> bitmap;
  if (picture)
    bitmap = std::make_shared<const OverlayBitmap>(
        OverlayBitmap::FromRgba(picture->pixels.data(), picture->width, picture->height, picture->width * 4));
  std::lock_guard<std::mutex> hold(mutex_);
  bitmap_ = std::move(bitmap);
  return picture.has_value();
}

void LogoLayer::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  bitmap_.reset();
}

void LogoLayer::SetPosition(int x, int y) {
  std::lock_guard<std::mutex> hold(mutex_);
  x_ = x;
  y_ = y;
}

void LogoLayer::SetSchedule(const OverlaySchedule& schedule) {
  std::lock_guard<std::mutex> hold(mutex_);
  schedule_ = schedule;
}

void LogoLayer::Draw(const YV12Picture& picture, int64_t time, int64_t movieLength) const {
  std::shared_ptr<const OverlayBitmap> bitmap;
  int x, y;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!bitmap_ || !schedule_.Visible(time, movieLength)) return;
    // This reference keeps the bitmap alive if a setter replaces it during the blend.
    bitmap = bitmap_;
    x = x_;
    y = y_;
  }
  bitmap->BlendInto(picture, x, y);
}
