/*
 * Translates the task's encoding parameters into calls on the settings interfaces of the H.264,
 * VP8 and Vorbis encoder filters. Each Apply function checks that the task has what it needs, asks
 * the filter for its interface and then writes the values. A two-pass H.264 encode uses two
 * functions in turn: ApplyH264Settings names the statistics file and selects the first pass, and
 * SetH264SecondPass later switches the encoder over.
 */
#include "transcoder/engine/EncoderSettings.h"

#include "transcoder/tasks/OutputClaim.h"

#include "components/h264enc/IH264EncoderSettings.h"
#include "components/vorbisenc/IVorbisEncoderSettings.h"
#include "components/vp8enc/IVp8EncoderSettings.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

namespace {

constexpr int kKeyFrameIntervalDefault = 15;
constexpr int kNoiseReductionOn = 256;

// Logs a failed settings call; answers whether it succeeded.
bool Checked(HRESULT hr, const char* encoder, const char* call) {
  if (FAILED(hr)) Diag(DiagSeverity::Warning, "%s settings: %s answered %s", encoder, call, HResultText(hr).c_str());
  return SUCCEEDED(hr);
}

}  // namespace

int H264EncoderSpeed(int uiSpeed) { return uiSpeed + kH264SpeedFirst; }

int Vp8EncoderSpeed(int uiSpeed) {
  // The two scales run in opposite directions: 0, 1, 2 become 2, 1, 0. Other values pass
  // unchanged.
  if (uiSpeed == 0) return 2;
  if (uiSpeed == 2) return 0;
  return uiSpeed;
}

bool ApplyH264Settings(IBaseFilter* encoder, const DSTranscodeConfig& task) {
  const VideoEncodeParams* params = task.videoParams.get();
  if (task.videoEncoder != EncoderH264 || !params || !encoder) return false;
  ComPtr<IH264EncoderSettings> settings;
  if (!Checked(QueryInterfaceAs(encoder, &settings), "H264Encoder", "QueryInterface(IH264EncoderSettings)"))
    return false;
  const char* name = "H264Encoder";
  if (!Checked(settings->SetPreset(H264EncoderSpeed(params->speed), 0), name, "slot 13 (speed)") ||
      !Checked(settings->SetRateControl(kH264RateAverageBitrate), name, "slot 53 (rate control)") ||
      !Checked(settings->SetBitrate(params->bitrateKbps), name, "slot 58 (bit rate)"))
    return false;
  // The default of 15 becomes a range with minimum 15 and maximum 30; another value, say 50, sets
  // both limits to 50. Failures of these calls are logged but do not fail the setup.
  if (params->keyFrameInterval == kKeyFrameIntervalDefault) {
    Checked(settings->SetMaxKeyInterval(30), name, "slot 17 (key-frame interval)");
    Checked(settings->SetMinKeyInterval(15), name, "slot 18 (key-frame interval)");
  } else {
    Checked(settings->SetMaxKeyInterval(params->keyFrameInterval), name, "slot 17 (key-frame interval)");
    Checked(settings->SetMinKeyInterval(params->keyFrameInterval), name, "slot 18 (key-frame interval)");
  }
  if (!Checked(settings->SetNoiseReduction(params->dctDenoise ? kNoiseReductionOn : 0), name, "slot 48 (denoise)"))
    return false;
  if (!params->twoPass) return true;
  // The path follows dstPath, which CheckPaths may replace by a numbered name, so the settings
  // must be applied after the output name is claimed.
  const std::string statistics = WideToNative(PassStatisticsPath(task.dstPath));
  return Checked(settings->SetStatsFile(statistics.c_str()), name, "slot 71 (statistics file)") &&
         Checked(settings->SetPass(kH264FirstPass), name, "slot 72 (first pass)");
}

bool SetH264SecondPass(IBaseFilter* encoder) {
  ComPtr<IH264EncoderSettings> settings;
  if (!encoder || FAILED(QueryInterfaceAs(encoder, &settings))) return false;
  // Only the pass changes here; the statistics file and bit rate must already have been set by
  // ApplyH264Settings.
  return Checked(settings->SetPass(kH264SecondPass), "H264Encoder", "slot 72 (second pass)");
}

bool ApplyVp8Settings(IBaseFilter* encoder, const DSTranscodeConfig& task) {
  const VideoEncodeParams* params = task.videoParams.get();
  if (task.videoEncoder != EncoderVP8 || !params || !encoder) return false;
  ComPtr<IVp8EncoderSettings> settings;
  if (!Checked(QueryInterfaceAs(encoder, &settings), "Vp8Encoder", "QueryInterface(IVp8EncoderSettings)")) return false;
  Vp8EncoderSettingsRecord record{};
  // The current record is read first so that fields not changed below keep the encoder's values
  // when the whole record is written back.
  if (!Checked(settings->GetSettings(&record), "Vp8Encoder", "slot 4 (read settings)")) return false;
  record.bitrateKbps = params->bitrateKbps;
  record.keyFrameInterval = params->keyFrameInterval;
  record.speed = Vp8EncoderSpeed(params->speed);
  return Checked(settings->SetSettings(&record), "Vp8Encoder", "slot 5 (write settings)");
}

bool ApplyVorbisSettings(IBaseFilter* encoder, const DSTranscodeConfig& task) {
  if (!task.audioOut || !encoder) return false;
  ComPtr<IVorbisEncoderSettings> settings;
  if (!Checked(QueryInterfaceAs(encoder, &settings), "oggEncoder", "QueryInterface(IVorbisEncoderSettings)"))
    return false;
  // The interface is given bits per second: 128 kbit/s becomes 128000.
  return Checked(settings->SetBitrate(task.audioOut->bitrateKbps * 1000), "oggEncoder", "slot 5 (bit rate)");
}
