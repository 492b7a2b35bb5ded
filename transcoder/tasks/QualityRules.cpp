/*
 * Rates a source by codec, height and bit rate, and turns a chosen level into an output size and
 * bit rate. Rating tries the levels from the highest down against bit rates that depend on the
 * codec. Applying a level goes to one function per level, which writes into the caller's
 * parameters and looks at the source size alone.
 */
#include "transcoder/tasks/QualityRules.h"

#include "platform/kernel/WString.h"

namespace {

// Minimum height and bit rate of each level for one family of codecs.
struct LevelThresholds {
  int32_t kbps2, kbps1, kbps0;  // heights are 1080, 720 and 480 for every family
};

// The first matching part wins, so a name with both "mpeg4" and "avc" in it takes the mpeg4 row.
LevelThresholds ThresholdsFor(const std::u16string& codecName) {
  const std::u16string lower = WStrToLower(codecName);
  auto has = [&](const char16_t* part) { return lower.find(part) != std::u16string::npos; };
  if (has(u"mpeg4")) return {6500, 3000, 1000};
  if (has(u"h264") || has(u"avc")) return {6000, 3000, 800};
  if (has(u"wmv")) return {6000, 3000, 1000};
  return {8000, 5000, 1500};
}

// For positive v this rounds down: 854 becomes 848.
int32_t RoundDown16(int32_t v) { return v - (v % 16); }

// The integer part of (w / h) x targetHeight, in double precision.
int32_t ScaledWidth(int32_t w, int32_t h, int32_t targetHeight) {
  return static_cast<int32_t>(static_cast<double>(w) / static_cast<double>(h) * targetHeight);
}

void SetSize(VideoEncodeParams& p, int32_t w, int32_t h) {
  p.width = RoundDown16(w);
  p.height = h;
}

bool ApplyLevel0(int32_t w, int32_t h, VideoEncodeParams& p) {
  p.bitrateKbps = 800;
  if (h < 480) return false;
  if (h <= 600) {
    SetSize(p, w, h);
  } else if (w == 1920 && h == 1088) {
    // 1088 / 1920 is about 0.5667, so the 0.5625 test below would miss this size and scaling would
    // give 832x480.
    SetSize(p, 864, 486);
  } else {
    const double ratio = static_cast<double>(h) / static_cast<double>(w);
    // Comparing doubles exactly works here because 3/4 and 9/16 have exact binary forms: 1280x720
    // gives 0.5625 to the last bit.
    if (ratio == 0.75)
      SetSize(p, 640, 480);
    else if (ratio == 0.5625)
      SetSize(p, 864, 486);
    else
      SetSize(p, ScaledWidth(w, h, 480), 480);
  }
  return true;
}

bool ApplyLevel1(int32_t w, int32_t h, VideoEncodeParams& p) {
  p.bitrateKbps = 1024;
  if (h < 720) return false;
  // 1600x900 keeps its size, while 1920x1080 becomes 1280x720.
  if (h <= 900)
    SetSize(p, w, h);
  else
    SetSize(p, ScaledWidth(w, h, 720), 720);
  return true;
}

bool ApplyLevel2(int32_t w, int32_t h, VideoEncodeParams& p) {
  p.bitrateKbps = 2048;
  if (h < 1080) return false;
  // 3840x2160 becomes 1920x1080; 1920x1088 scales to a width of 1905, rounded down to 1904.
  SetSize(p, ScaledWidth(w, h, 1080), 1080);
  return true;
}

}  // namespace

int32_t QualityLevelFor(const std::u16string& codecName, int32_t height, int32_t kbps) {
  const LevelThresholds t = ThresholdsFor(codecName);
  // A failed test falls through to the next level: h264 with 1080 lines at 4000 kbit/s misses the
  // 6000 needed here but passes the 3000 of level 1.
  if (height >= 1080 && kbps >= t.kbps2) return 2;
  if (height >= 720 && kbps >= t.kbps1) return 1;
  if (height >= 480 && kbps >= t.kbps0) return 0;
  return -1;
}

bool ApplyQualityLevel(int32_t level, int32_t width, int32_t height, VideoEncodeParams& params) {
  // Also keeps the divisions by width and height further down from dividing by zero.
  if (width <= 0 || height <= 0) return false;
  switch (level) {
    case 0:
      return ApplyLevel0(width, height, params);
    case 1:
      return ApplyLevel1(width, height, params);
    case 2:
      return ApplyLevel2(width, height, params);
    default:
      return false;
  }
}
