// The H.264 encoder's settings as IH264EncoderSettings sets them, and how they become
// libx264 parameters.
#pragma once

#include <string>
#include <vector>

#include "components/h264enc/IH264EncoderSettings.h"

struct x264_param_t;

struct H264EncoderSettings {
  int speed = kH264SpeedFirst + 5;  // medium
  int tune = 0;
  int maxKeyInterval = 250;
  int minKeyInterval = 25;
  int noiseReduction = 0;
  int rateControl = kH264RateAverageBitrate;
  int bitrateKbps = 1000;
  std::string statsFile;
  int pass = kH264SinglePass;
};

// Limits of the single settings (the setters clamp into them).
constexpr int kH264MaxKeyIntervalLimit = 1 << 30;  // libx264's "infinite"
constexpr int kH264NoiseReductionLimit = 65536;
constexpr int kH264BitrateLimitKbps = 2000000;  // 2 Gbit/s: beyond any level of the standard

// Fills `param` for pictures of width × height at one picture per frameDuration (100 ns).
// Combinations the library would refuse or silently change are adjusted here, each with one
// line in `notes`: a shortest key-frame distance above half the longest plus one, a pass
// without a statistics file or without the average-bit-rate mode. False when libx264
// refuses the preset (it does not happen for the speeds the setters allow).
bool FillX264Params(const H264EncoderSettings& settings, int width, int height, long long frameDuration,
                    x264_param_t* param, std::vector<std::string>* notes);

// libx264's preset name for a speed (after clamping); speed 14 is "veryslow" refined.
const char* X264PresetName(int speed);
