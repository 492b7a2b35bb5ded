// The quality rules: which quality level a source supports (by codec name, height and
// video bit rate) and what output size and video bit rate a level gives.
//
// Levels: -1 none, 0 SD ("标清", 800 kbit/s), 1 HD ("高清", 1024 kbit/s), 2 ultra HD
// ("超高清", 2048 kbit/s). Output widths are multiples of 16; heights are not rounded.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include <cstdint>
#include <string>

// The highest level a source supports, -1 for none.
int32_t QualityLevelFor(const std::u16string& codecName, int32_t height, int32_t kbps);

// Sets params' size and bit rate for level from a width x height source. False when the
// source size is not positive, the level is unknown, or the source is too small for the
// level (the bit rate is then set all the same, the size is left).
bool ApplyQualityLevel(int32_t level, int32_t width, int32_t height, VideoEncodeParams& params);
