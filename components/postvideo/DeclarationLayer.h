// DeclarationLayer: the declaration text, its font, colours, position, scrolling and
// schedule.
//
// The text is drawn into a bitmap once and kept until the text, the font or a colour
// changes (the next Draw after such a change draws it again). While scrolling it moves
// horizontally at `speed` pixels per second from the showing's start: a negative speed
// enters at the right edge and leaves at the left, a positive one the other way round, and
// the run repeats once the text has left the picture; x is then not used.
//
// Lock: mutex_ guards every member, including the rasterizer and the cache. Draw takes it
// only to refresh the cache and read the placement, and blends without it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "components/postvideo/OverlayBitmap.h"
#include "components/postvideo/OverlaySchedule.h"
#include "components/postvideo/TextRasterizer.h"

class DeclarationLayer {
 public:
  void SetText(std::u16string text);
  void Clear();
  // false with *error when no usable face is found; the declaration then draws nothing.
  bool SetFont(const LOGFONTW& font, std::string* error);
  void SetTextColor(uint32_t color);
  void SetOutlineColor(uint32_t color);
  void SetPosition(int x, int y);
  void SetSchedule(const OverlaySchedule& schedule);
  void SetScroll(int speed, bool scrolling);

  void Draw(const YV12Picture& picture, int64_t time, int64_t movieLength);

 private:
  // The cached bitmap, drawn again when stale; under mutex_.
  std::shared_ptr<const OverlayBitmap> CurrentBitmap();

  std::mutex mutex_;
  std::u16string text_;
  uint32_t textColor_ = 0xFF0000FF;
  uint32_t outlineColor_ = 0xFF000000;
  int x_ = 0, y_ = 0;
  OverlaySchedule schedule_;
  int speed_ = -80;
  bool scrolling_ = false;
  bool fontSet_ = false;     // SetFont was called (else a default font is used)
  bool fontFailed_ = false;  // the last SetFont found no face: draw nothing
  TextRasterizer rasterizer_;
  std::shared_ptr<const OverlayBitmap> bitmap_;  // null: stale or nothing to draw
  bool stale_ = true;
};
