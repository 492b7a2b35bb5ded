// SubtitleDocument: a subtitle file's text (UTF-8) read into an ASS script header and its
// events, through libavformat's SubRip, ASS/SSA and SAMI readers (only those: a file that
// looks like any other format is refused) and the matching libavcodec text decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SubtitleEvent {
  std::string line;  // "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"
  int64_t startMs = 0;
  int64_t durationMs = 0;
};

struct SubtitleDocument {
  std::string header;
  std::vector<SubtitleEvent> events;

  // Nothing, with *error naming the cause, when the text is no subtitle document of a known
  // format or holds no event.
  static std::optional<SubtitleDocument> Parse(std::string_view utf8, std::string* error);
};
