/*
 * Keeps the declaration's settings and blends its text into pictures while the schedule shows it.
 * Setters that change the look only mark the cache stale; the next visible Draw rasterizes again
 * through CurrentBitmap. Position, schedule and scroll changes keep the bitmap, as they affect
 * only where and when it appears.
 */
#include "components/postvideo/DeclarationLayer.h"

#include <algorithm>

void DeclarationLayer::SetText(std::u16string text) {
  std::lock_guard<std::mutex> hold(mutex_);
  text_ = std::move(text);
  stale_ = true;
}

void DeclarationLayer::Clear() { SetText(std::u16string()); }

// The face is looked up before the lock is taken, so a Draw in progress need not wait for the
// search.
bool DeclarationLayer::SetFont(const LOGFONTW& font, std::string* error) {
  std::optional<ResolvedFont> resolved = FontResolver::Resolve(font);
  std::lock_guard<std::mutex> hold(mutex_);
  fontSet_ = true;
  stale_ = true;
  if (!resolved) *error = "no font found for face \"" + FontResolver::FaceName(font) + "\"";
  fontFailed_ = !resolved || !rasterizer_.SetFont(*resolved, error);
  return !fontFailed_;
}

void DeclarationLayer::SetTextColor(uint32_t color) {
  std::lock_guard<std::mutex> hold(mutex_);
  textColor_ = color;
  stale_ = true;
}

void DeclarationLayer::SetOutlineColor(uint32_t color) {
  std::lock_guard<std::mutex> hold(mutex_);
  outlineColor_ = color;
  stale_ = true;
}

void DeclarationLayer::SetPosition(int x, int y) {
  std::lock_guard<std::mutex> hold(mutex_);
  x_ = x;
  y_ = y;
}

void DeclarationLayer::SetSchedule(const OverlaySchedule& schedule) {
  std::lock_guard<std::mutex> hold(mutex_);
  schedule_ = schedule;
}

void DeclarationLayer::SetScroll(int speed, bool scrolling) {
  std::lock_guard<std::mutex> hold(mutex_);
  speed_ = speed;
  scrolling_ = scrolling;
}

std::shared_ptr<const OverlayBitmap> DeclarationLayer::CurrentBitmap() {
  if (!stale_) return bitmap_;
  // Cleared before the attempt, so a failed one is not repeated for each picture but only after
  // another setter marks the cache stale.
  stale_ = false;
  bitmap_.reset();
  if (text_.empty() || fontFailed_) return nullptr;
  if (!fontSet_ && !rasterizer_.HasFont()) {
    LOGFONTW standard{};
    // A negative lfHeight asks for a character height, here 36 pixels, rather than a cell height.
    standard.lfHeight = -36;
    std::optional<ResolvedFont> resolved = FontResolver::Resolve(standard);
    std::string ignored;
    if (!resolved || !rasterizer_.SetFont(*resolved, &ignored)) return nullptr;
  }
  std::optional<RgbaPicture> drawn = rasterizer_.Draw(text_, textColor_, outlineColor_);
  if (!drawn) return nullptr;
  auto bitmap = std::make_shared<const OverlayBitmap>(
      OverlayBitmap::FromRgba(drawn->pixels.data(), drawn->width, drawn->height, drawn->width * 4));
  if (!bitmap->Invisible()) bitmap_ = std::move(bitmap);
  return bitmap_;
}

void DeclarationLayer::Draw(const YV12Picture& picture, int64_t time, int64_t movieLength) {
  std::shared_ptr<const OverlayBitmap> bitmap;
  int x, y;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    int64_t showingStart = 0;
    if (!schedule_.Visible(time, movieLength, &showingStart)) return;
    bitmap = CurrentBitmap();
    if (!bitmap) return;
    x = x_;
    y = y_;
    if (scrolling_ && speed_ != 0) {
      const int64_t run = int64_t(picture.width) + bitmap->Width();  // pixels of one pass
      const int64_t elapsed = std::max<int64_t>(time - showingStart, 0);
      // Widened before negation, because the lowest int has no positive counterpart.
      const int64_t speed = speed_ < 0 ? -int64_t(speed_) : int64_t(speed_);
      // With a 720 wide picture, a 280 wide bitmap and speed -80, run is 1000; after 5 s, 50000000
      // units give 5000 ms, 400 pixels and x = 320. At 12.5 s the remainder is 0 and the text
      // re-enters.
      const int64_t travelled = int64_t(__int128(elapsed / 10000) * speed / 1000 % run);  // ms * px/s
      x = speed_ < 0 ? int(picture.width - travelled) : int(travelled - bitmap->Width());
    }
  }
  bitmap->BlendInto(picture, x, y);
}
