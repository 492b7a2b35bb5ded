/*
 * Keeps the subtitle's style, delay and renderer together under mutex_, shared by the setters and
 * Draw. Style setters write style_ first and pass it on if libass_ exists. The renderer is created
 * when the first document parses and receives the stored style then, so settings made before
 * loading still count.
 */
#include "components/postvideo/SubtitleLayer.h"

#include "components/postvideo/FontResolver.h"
#include "components/postvideo/PictureFile.h"
#include "components/postvideo/TextEncoding.h"

namespace {
constexpr size_t kMaxSubtitleFileBytes = 32u << 20;  // far above any real subtitle file
}

bool SubtitleLayer::Load(const std::string& path, std::string* error) {
  // Reading and parsing run before the lock is taken, so a slow file does not hold up Draw.
  std::optional<SubtitleDocument> document;
  if (std::optional<std::string> bytes = ReadWholeFile(path, kMaxSubtitleFileBytes, error)) {
    if (std::optional<DecodedText> text = DecodeSubtitleText(*bytes))
      document = SubtitleDocument::Parse(text->utf8, error);
    else
      *error = "text in no known encoding (UTF-8, UTF-16, GB18030, Big5)";
  }
  std::lock_guard<std::mutex> hold(mutex_);
  // Comes before the check for a document, so a failed load also removes the previous subtitle.
  if (libass_) libass_->Clear();
  if (!document) return false;
  if (!libass_) {
    libass_ = LibassSubtitles::Create(error);
    if (!libass_) return false;
    libass_->SetStyle(style_);
  }
  return libass_->Load(*document, error);
}

void SubtitleLayer::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (libass_) libass_->Clear();
}

bool SubtitleLayer::SetFont(const LOGFONTW& font, std::string* error) {
  std::optional<ResolvedFont> resolved = FontResolver::Resolve(font);
  std::lock_guard<std::mutex> hold(mutex_);
  // A failed lookup leaves the track and the old style in place, but Draw shows nothing until a
  // later SetFont succeeds.
  fontFailed_ = !resolved;
  if (!resolved) {
    *error = "no font found for face \"" + FontResolver::FaceName(font) + "\"";
    return false;
  }
  style_.family = resolved->face.family;
  style_.pixelHeight = resolved->pixelHeight;
  style_.bold = resolved->bold;
  style_.italic = resolved->italic;
  if (libass_) libass_->SetStyle(style_);
  return true;
}

void SubtitleLayer::SetTextColor(uint32_t color) {
  std::lock_guard<std::mutex> hold(mutex_);
  style_.textColor = color;
  if (libass_) libass_->SetStyle(style_);
}

void SubtitleLayer::SetOutlineColor(uint32_t color) {
  std::lock_guard<std::mutex> hold(mutex_);
  style_.outlineColor = color;
  if (libass_) libass_->SetStyle(style_);
}

void SubtitleLayer::SetPlacement(SubtitlePlacement placement, int marginY) {
  std::lock_guard<std::mutex> hold(mutex_);
  style_.placement = placement;
  style_.marginY = marginY;
  if (libass_) libass_->SetStyle(style_);
}

void SubtitleLayer::SetDelay(int milliseconds) {
  std::lock_guard<std::mutex> hold(mutex_);
  delayMs_ = milliseconds;
}

void SubtitleLayer::Draw(const YV12Picture& picture, int64_t time) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!libass_ || !libass_->HasTrack() || fontFailed_) return;
  // Converts 100 ns units to milliseconds and looks back by the delay: at time 50000000 with a
  // delay of 2000, the track is rendered at 3000 ms, so a line starting there appears at 5
  // seconds.
  libass_->Render(picture, time / 10000 - delayMs_);
}
