// LibassSubtitles: text subtitles drawn into YV12 pictures by libass, for a subtitle file
// (Load) or a subtitle stream that arrives event by event (StartStream, AddEvent).
//
// The user's style replaces the font, size, colours and placement of every style of the
// track, so that it shows for SubRip, SAMI and ASS alike (override tags inside a line still
// win). Sizes are output pixels: with the script's PlayResY the font size becomes
// pixelHeight * PlayResY / pictureHeight, so the style is applied again when the picture
// height changes. Font faces are found through fontconfig; the CJK font is libass's default
// family, so glyphs the chosen face lacks come from it.
//
// Not thread-safe: the owner serialises every call (the post-video filter holds its subtitle
// lock around each one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/postvideo/SubtitleDocument.h"
#include "components/postvideo/YV12Picture.h"

struct ass_library;
struct ass_renderer;
struct ass_track;

enum class SubtitlePlacement { BottomCentre, AboveBottom };

struct SubtitleStyle {
  std::string family;   // empty: keep each style's own face
  int pixelHeight = 0;  // 0: keep each style's own size
  bool bold = false;
  bool italic = false;
  uint32_t textColor = 0xFFFFFFFF;     // 0xAABBGGRR, AA opacity
  uint32_t outlineColor = 0xFF000000;  // 0xAABBGGRR
  SubtitlePlacement placement = SubtitlePlacement::BottomCentre;
  int marginY = 0;  // pixels above the lower edge (AboveBottom)
};

class LibassSubtitles {
 public:
  // Null with *error when libass cannot be set up.
  static std::unique_ptr<LibassSubtitles> Create(std::string* error);
  ~LibassSubtitles();
  LibassSubtitles(const LibassSubtitles&) = delete;
  LibassSubtitles& operator=(const LibassSubtitles&) = delete;

  // Replaces the track by a parsed document.
  bool Load(const SubtitleDocument& document, std::string* error);
  // Replaces the track by an empty one with this header, for AddEvent.
  bool StartStream(const std::string& header, std::string* error);
  void AddEvent(const SubtitleEvent& event);
  // Forgets the events of a stream (after a seek they come again).
  void FlushEvents();
  void Clear();
  bool HasTrack() const { return track_ != nullptr; }

  // Applied to the current and every later track. Until it is called, every track keeps
  // its own styles.
  void SetStyle(const SubtitleStyle& style);
  // Draws what is due at `timeMs`; false when nothing was.
  bool Render(const YV12Picture& picture, int64_t timeMs);

 private:
  LibassSubtitles() = default;
  void ApplyStyle(int pictureHeight);
  void ReleaseTrack();

  ass_library* library_ = nullptr;
  ass_renderer* renderer_ = nullptr;
  ass_track* track_ = nullptr;
  std::vector<int> fileMarginV_;  // each style's MarginV as the file gave it
  SubtitleStyle style_;
  bool styled_ = false;   // SetStyle was called
  int styledHeight_ = 0;  // the picture height the track's styles were made for (0: none)
  int frameWidth_ = 0, frameHeight_ = 0;
};
