// BitmapSubtitleStream: a bitmap subtitle stream (DVD, Blu-ray PGS, DVB) decoded by
// libavcodec into palettised rectangles, kept as RGBA until they end and drawn as overlay
// bitmaps.
//
// Each decoded subtitle is shown from its start for its display time; one without an end
// (PGS and DVB often leave it open) lasts until the next one starts, and an empty one only
// ends the one before. Rectangles are placed on the stream's canvas (the decoder's size,
// e.g. 720 x 576 for a DVD) scaled to the picture's size; the overlay bitmap for a picture
// size is made once and kept. Subtitles that ended more than kKeepMs before the latest one
// started are dropped, so memory stays bounded over a long film.
//
// Lock: mutex_ guards the decoder and the list (pin thread adds, video thread draws).
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "components/postvideo/OverlayBitmap.h"
#include "components/postvideo/SubtitleDecoder.h"
#include "components/subrender/SubtitleCodec.h"
#include "components/subrender/SubtitleStream.h"

class BitmapSubtitleStream final : public SubtitleStream {
 public:
  static std::unique_ptr<SubtitleStream> Create(const SubtitleCodec& codec, std::string* error);

  void AddPacket(const uint8_t* data, size_t size, int64_t start, int64_t stop) override;
  void Flush() override;
  bool Draw(const YV12Picture& picture, int64_t time) override;

  static constexpr int64_t kKeepMs = 30'000;  // covers the splitter's queue ahead of the video
  static constexpr size_t kMaxShown = 256;    // bounds the list even without ends

 private:
  struct Piece {
    int x = 0, y = 0, width = 0, height = 0;  // on the canvas
    std::vector<uint8_t> rgba;
    OverlayBitmap scaled;  // for scaledFor
    int scaledX = 0, scaledY = 0;
    int scaledForWidth = 0, scaledForHeight = 0;
  };
  struct Shown {
    int64_t startMs = 0;
    int64_t endMs = 0;  // INT64_MAX while open
    std::vector<Piece> pieces;
  };

  BitmapSubtitleStream() = default;
  void Add(const AVSubtitle& subtitle);
  void DrawPiece(Piece& piece, const YV12Picture& picture);

  std::mutex mutex_;
  std::unique_ptr<SubtitleDecoder> decoder_;
  std::deque<Shown> shown_;  // in order of start
};
