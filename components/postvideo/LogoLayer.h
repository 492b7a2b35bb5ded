// LogoLayer: the logo picture, its position and its schedule.
//
// Lock: mutex_ guards every member. Setters decode a picture without it and swap the
// prepared bitmap in under it; Draw copies the bitmap's shared pointer and the position
// under it and blends without it, so a setter never waits for a blend.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "components/postvideo/OverlayBitmap.h"
#include "components/postvideo/OverlaySchedule.h"

class LogoLayer {
 public:
  // Decodes the picture; on failure the logo is cleared and *error says why.
  bool SetPicture(const std::string& path, std::string* error);
  void Clear();
  void SetPosition(int x, int y);
  void SetSchedule(const OverlaySchedule& schedule);

  void Draw(const YV12Picture& picture, int64_t time, int64_t movieLength) const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const OverlayBitmap> bitmap_;  // null: no logo
  int x_ = 0, y_ = 0;
  OverlaySchedule schedule_;
};
