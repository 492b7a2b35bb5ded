// SubtitleLayer: the external subtitle file with its style, placement and delay, drawn by
// libass (created on the first load, since setting up its fonts takes a while).
//
// Lock: mutex_ guards every member; Draw holds it while libass draws, so a setter waits at
// most one picture's subtitle drawing. Loading reads and parses the file without it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "components/postvideo/LibassSubtitles.h"
#include "platform/dshow/LogFont.h"

class SubtitleLayer {
 public:
  // Reads, decodes and parses the file; on failure the subtitle is cleared and *error
  // says why.
  bool Load(const std::string& path, std::string* error);
  void Clear();
  // false with *error when no usable face is found; subtitles then draw nothing until a
  // font is set that can be used.
  bool SetFont(const LOGFONTW& font, std::string* error);
  void SetTextColor(uint32_t color);
  void SetOutlineColor(uint32_t color);
  void SetPlacement(SubtitlePlacement placement, int marginY);
  void SetDelay(int milliseconds);

  void Draw(const YV12Picture& picture, int64_t time);

 private:
  std::mutex mutex_;
  std::unique_ptr<LibassSubtitles> libass_;  // null until the first load
  SubtitleStyle style_;
  bool fontFailed_ = false;  // the last SetFont found no usable face
  int delayMs_ = 0;
};
