// SubtitleStream: the subtitles of one source stream as they arrive on a subtitle input
// pin, kept so that the video thread can draw those due at a picture's time.
//
// The connection's media type (SubtitleTypes.h) decides the kind: text subtitles (UTF-8
// SubRip text, SSA/ASS events, plain text) are decoded by libavcodec into ASS events and
// drawn by libass; bitmap subtitles (DVD, Blu-ray PGS, DVB) are decoded by libavcodec into
// palettised rectangles, kept as prepared overlay bitmaps until they end.
//
// Threads: AddPacket and Flush come on the subtitle pin's streaming thread, Draw on the
// video streaming thread; each stream serialises them with its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/postvideo/YV12Picture.h"
#include "platform/dshow/MediaType.h"

class SubtitleStream {
 public:
  virtual ~SubtitleStream() = default;

  // True when a subtitle input pin can take this media type.
  static bool Accepts(const AM_MEDIA_TYPE& type);
  // The stream for a connection of this type; null with *error when its decoder cannot be
  // opened.
  static std::unique_ptr<SubtitleStream> Create(const AM_MEDIA_TYPE& type, std::string* error);

  // One sample: its bytes and its start and stop time (100 ns; stop <= start when the
  // sample had no stop time).
  virtual void AddPacket(const uint8_t* data, size_t size, int64_t start, int64_t stop) = 0;
  // Forgets what arrived (a seek: the subtitles come again).
  virtual void Flush() = 0;
  // Draws what is due at `time` (100 ns); false when nothing was.
  virtual bool Draw(const YV12Picture& picture, int64_t time) = 0;
};
