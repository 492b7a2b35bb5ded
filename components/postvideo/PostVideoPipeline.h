// PostVideoPipeline: what the post-video filter does to each picture, apart from the
// filter's pins: crop and scale into the output picture, then draw the logo, the
// declaration and the subtitle on top (in that order), each only where it covers.
//
// The picture is composed at the requested output size. When the output buffer has another
// size (the output size was changed while the output pin stayed connected with the old one,
// as a live preview does), the picture is composed at the requested size in a picture of
// the pipeline's own and then scaled into the buffer, so the preview shows the new framing.
//
// Threads: Process runs on the streaming thread only (the scalers and the intermediate
// picture are its own). Every setter may be called from any thread at any time; each layer
// has its own lock, and geometryLock_ guards the crop and the requested size. No lock is
// taken while another is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "components/postvideo/DeclarationLayer.h"
#include "components/postvideo/LogoLayer.h"
#include "components/postvideo/PictureScaler.h"
#include "components/postvideo/SubtitleLayer.h"

constexpr int kMaxOutputSide = 8192;  // above 4K; keeps every picture size computation in range

class PostVideoPipeline {
 public:
  void SetCrop(const CropMargins& crop);
  // 0 keeps the cropped input's size on that side.
  void SetOutputSize(int width, int height);
  void SetMovieLength(int64_t length) { movieLength_.store(length); }

  // The output size for an input of width x height: the requested size, or the cropped
  // size for a side requested as 0; even, at least 2.
  void OutputSizeFor(int width, int height, int* outWidth, int* outHeight) const;

  LogoLayer& Logo() { return logo_; }
  DeclarationLayer& Declaration() { return declaration_; }
  SubtitleLayer& Subtitle() { return subtitle_; }

  // Turns `in` into `out` for the picture at `time` (100 ns); false when scaling failed.
  bool Process(const YV12Picture& in, const YV12Picture& out, int64_t time);

 private:
  void DrawOverlays(const YV12Picture& picture, int64_t time);

  mutable std::mutex geometryLock_;
  CropMargins crop_;            // under geometryLock_
  int width_ = 0, height_ = 0;  // requested; under geometryLock_
  std::atomic<int64_t> movieLength_{0};

  LogoLayer logo_;
  DeclarationLayer declaration_;
  SubtitleLayer subtitle_;

  PictureScaler scaler_;     // streaming thread
  PictureScaler fitScaler_;  // streaming thread: composed picture into a buffer of another size
  OwnedYV12Picture composed_;
};
