#include "components/h264enc/H264EncoderSettings.h"

#include "platform/kernel/CpuBudget.h"

#include <x264.h>

#include <algorithm>

namespace {

// Speeds kH264SpeedFirst.. in order.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",   "medium",
                                "slow",      "slower",    "veryslow", "veryslow", "placebo"};
static_assert(std::size(kPresets) == kH264SpeedLast - kH264SpeedFirst + 1, "one preset per speed");
constexpr int kRefinedSpeed = kH264SpeedFirst + 9;  // veryslow with full sub-pixel refinement
constexpr int kFullRefinement = 11;                 // rate-distortion refinement in every mode

// Tunes 1..kH264TuneLast in order.
const char* const kTunes[] = {"film", "animation", "grain", "stillimage", "psnr", "ssim", "fastdecode", "zerolatency"};
static_assert(std::size(kTunes) == kH264TuneLast, "one name per tune");

// The quantiser and rate factor of the modes that are not bit-rate driven: libx264's defaults.
constexpr int kConstantQp = 23;
constexpr float kConstantRateFactor = 23.0f;

}  // namespace

const char* X264PresetName(int speed) {
  return kPresets[std::clamp(speed, kH264SpeedFirst, kH264SpeedLast) - kH264SpeedFirst];
}

bool FillX264Params(const H264EncoderSettings& s, int width, int height, long long frameDuration, x264_param_t* param,
                    std::vector<std::string>* notes) {
  const char* tune = s.tune > 0 && s.tune <= kH264TuneLast ? kTunes[s.tune - 1] : nullptr;
  if (x264_param_default_preset(param, X264PresetName(s.speed), tune) < 0) return false;
  if (s.speed == kRefinedSpeed) param->analyse.i_subpel_refine = kFullRefinement;

  param->i_csp = X264_CSP_I420;
  param->i_width = width;
  param->i_height = height;
  // Times are the graph's 100 ns units; the frame rate drives rate control (the decoder's
  // times may jitter), the times only label the pictures.
  param->i_timebase_num = 1;
  param->i_timebase_den = 10000000;
  param->i_fps_num = 10000000;
  param->i_fps_den = uint32_t(frameDuration);
  param->b_vfr_input = 0;
  param->b_annexb = 1;
  param->b_repeat_headers = 1;  // parameter sets on every key frame: each decodes on its own
  // x264's own rule is 1.5 frame threads per CPU it may use: a frame thread waits (asleep,
  // not spinning) for the rows of its reference frame, so one thread per CPU leaves CPUs
  // idle. A task alone gets that rule over the CPUs of the affinity mask (X264_THREADS_AUTO);
  // a task sharing the CPUs with others gets it over its share.
  param->i_threads = ThreadBudgetShared() ? (ThreadBudget() * 3 + 1) / 2 : X264_THREADS_AUTO;
  param->i_lookahead_threads = X264_THREADS_AUTO;

  param->i_keyint_max = s.maxKeyInterval;
  const int minLimit = s.maxKeyInterval / 2 + 1;
  param->i_keyint_min = std::min(s.minKeyInterval, minLimit);
  if (s.minKeyInterval > minLimit)
    notes->push_back("shortest key-frame interval " + std::to_string(s.minKeyInterval) + " exceeds half the longest (" +
                     std::to_string(s.maxKeyInterval) + ") plus one; using " + std::to_string(minLimit));
  param->analyse.i_noise_reduction = s.noiseReduction;

  switch (s.rateControl) {
    case kH264RateConstantQp:
      param->rc.i_rc_method = X264_RC_CQP;
      param->rc.i_qp_constant = kConstantQp;
      break;
    case kH264RateConstantQuality:
      param->rc.i_rc_method = X264_RC_CRF;
      param->rc.f_rf_constant = kConstantRateFactor;
      break;
    default:
      param->rc.i_rc_method = X264_RC_ABR;
      param->rc.i_bitrate = s.bitrateKbps;
      break;
  }

  if (s.pass != kH264SinglePass) {
    if (s.statsFile.empty()) {
      notes->push_back("pass " + std::to_string(s.pass) + " without a statistics file; encoding in one pass");
    } else if (s.rateControl != kH264RateAverageBitrate) {
      notes->push_back("pass " + std::to_string(s.pass) + " needs the average-bit-rate mode (2); encoding in one pass");
    } else if (s.pass == kH264FirstPass) {
      param->rc.b_stat_write = 1;
      param->rc.psz_stat_out = const_cast<char*>(s.statsFile.c_str());
      x264_param_apply_fastfirstpass(param);
    } else {
      param->rc.b_stat_read = 1;
      param->rc.psz_stat_in = const_cast<char*>(s.statsFile.c_str());
    }
  }
  return true;
}
