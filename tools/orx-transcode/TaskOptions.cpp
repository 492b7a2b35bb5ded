/*
 * Checks command-line options against the encoder and writes them into task records in two passes
 * around probing. CheckOptionsForEncoder turns down combinations before a run adds its tasks;
 * ApplyBeforeProbe then sets paths, encoder and overlays, and ApplyAfterProbe fits the rest to the
 * probed size, streams and quality limit. Within the second pass, later steps read or overwrite
 * what earlier ones set, so their order matters.
 */
#include "tools/orx-transcode/TaskOptions.h"

#include "transcoder/tasks/QualityRules.h"

#include "platform/kernel/Path.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kMaxVideoKbps = 9999999;
constexpr int32_t kMaxVp8KeyInterval = 30;
constexpr int32_t kMaxH264KeyInterval = 33554432;
constexpr int32_t kMaxAudioKbps = 2048;
constexpr int32_t kMinCropPicture = 32;  // what the margins leave of the picture at least

// The optionals are tested for presence, not value, so a speed or quality of 0 counts as given.
// The encoder itself is left out, since the answer decides whether one is needed.
bool HasVideoOptions(const TaskOptions& o) {
  return o.speed || o.quality || o.bitrateKbps || o.keyFrameInterval || o.twoPass || o.dctDenoise || o.crop;
}

// The encoder switch of the video page: the size, bit rate and level stay, the rest starts anew.
void SwitchEncoder(DSTranscodeConfig& task, int32_t encoder) {
  // The new record is filled while the old one still exists; moving it into the task first would
  // destroy the values to be kept.
  std::unique_ptr<VideoEncodeParams> params = MakeVideoParams(encoder);
  if (task.videoParams) {
    params->width = task.videoParams->width;
    params->height = task.videoParams->height;
    params->bitrateKbps = task.videoParams->bitrateKbps;
    params->qualityLevel = task.videoParams->qualityLevel;
  }
  task.videoParams = std::move(params);
  task.videoEncoder = encoder;
}

// The stream-list reaction of the audio page: stream i becomes the output audio, keeping the
// previous bit rate and sample rate where the stream's own are unusable.
void ChooseAudioStream(DSTranscodeConfig& task, int32_t i) {
  // Both fallbacks are read before audioOut is replaced. If the previous output had 128 kbps, a
  // stream that reports 0 gets 128; with no previous output it gets 48. i must be a valid index
  // into audioStreams.
  const int32_t oldKbps = task.audioOut ? task.audioOut->bitrateKbps : 48;
  const int32_t oldRate = task.audioOut ? task.audioOut->sampleRate : 44100;
  task.audioOut = std::make_unique<MediaStreamInfo>(task.audioStreams[i]);
  if (task.audioOut->bitrateKbps < 1 || task.audioOut->bitrateKbps > kMaxAudioKbps)
    task.audioOut->bitrateKbps = oldKbps;
  if (task.audioOut->sampleRate <= 0) task.audioOut->sampleRate = oldRate;
  task.audioStreamIndex = i;
}

// Each margin leaves at least 32 pixels of the output picture beside the opposite margin.
RECT BoundCrop(RECT crop, int32_t width, int32_t height) {
  // The fields are margins, not coordinates. Left is bounded against the requested right, then
  // right against the new left, so left gives way first. For width 100, left 80 and right 50, left
  // becomes 100 - 50 - 32 = 18 and right stays 50, which leaves 32. The outer max turns a negative
  // result into 0.
  crop.left = std::max(0, std::min<int32_t>(crop.left, width - crop.right - kMinCropPicture));
  crop.right = std::max(0, std::min<int32_t>(crop.right, width - crop.left - kMinCropPicture));
  crop.top = std::max(0, std::min<int32_t>(crop.top, height - crop.bottom - kMinCropPicture));
  crop.bottom = std::max(0, std::min<int32_t>(crop.bottom, height - crop.top - kMinCropPicture));
  return crop;
}

// The position limits of the logo and declaration pages: a limit applies while it is positive.
void LimitPosition(OverlaySettings& overlay, const DSTranscodeConfig& task) {
  if (!task.videoParams) return;
  // Measured inside the crop margins: a width of 640 with 20 cropped on each side gives 600, so x
  // = 900 becomes 600 and x = 100 stays.
  const int32_t across = task.videoParams->width - task.cropRect.right - task.cropRect.left;
  const int32_t down = task.videoParams->height - task.cropRect.bottom - task.cropRect.top;
  if (across > 0) overlay.x = std::min(overlay.x, across);
  if (down > 0) overlay.y = std::min(overlay.y, down);
}

// format may use at most two %d; with one, the spare argument is ignored. snprintf cuts a text
// that would overrun the buffer.
std::string Text(const char* format, int32_t a, int32_t b = 0) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

}  // namespace

bool TaskOptions::Empty() const {
  return !outputDir && !encoder && !HasVideoOptions(*this) && !audioStream && !audioBitrateKbps && !remux &&
         !subtitleFile && !subtitleStream && !logoFile && !logoPosition && !declarationText && !declarationPosition &&
         !noScroll;
}

std::string CheckOptionsForEncoder(const TaskOptions& options, int32_t defaultEncoder) {
  const int32_t encoder = options.encoder.value_or(defaultEncoder);
  if (encoder != EncoderVP8 && encoder != EncoderH264)
    return HasVideoOptions(options) ? "video options need a video encoder: give --encoder" : "";
  if (encoder == EncoderVP8 && options.speed && *options.speed > 2) return "--speed for vp8 is 0, 1 or 2";
  if (encoder == EncoderVP8 && (options.twoPass || options.dctDenoise))
    return "--two-pass and --dct-denoise need the h264 encoder";
  return "";
}

void ApplyBeforeProbe(DSTranscodeConfig& task, const TaskOptions& o) {
  if (o.outputDir) task.dstPath = PathJoin(*o.outputDir, PathFileName(task.dstPath));
  if (o.remux && task.losslessMode == LosslessPossible) task.losslessMode = LosslessChosen;
  // A task without videoParams gets them even when its encoder already matches; one that has both
  // keeps its settings.
  if (o.encoder && (*o.encoder != task.videoEncoder || !task.videoParams)) SwitchEncoder(task, *o.encoder);
  if (VideoEncodeParams* v = task.videoParams.get()) {
    const bool h264 = task.videoEncoder == EncoderH264;
    if (o.speed) v->speed = *o.speed;
    // The encoder is settled by now and picks the limit: 250 becomes 30 for VP8 and stays 250 for
    // H264.
    if (o.keyFrameInterval)
      v->keyFrameInterval = std::clamp(*o.keyFrameInterval, 1, h264 ? kMaxH264KeyInterval : kMaxVp8KeyInterval);
    if (h264 && o.twoPass) v->twoPass = 1;
    if (h264 && o.dctDenoise) v->dctDenoise = 1;
  }
  if (o.subtitleFile) task.subtitle.text = *o.subtitleFile;
  if (o.logoFile) task.logo.text = *o.logoFile;
  if (o.logoPosition) {
    task.logo.x = o.logoPosition->x;
    task.logo.y = o.logoPosition->y;
  }
  if (o.declarationText) task.declaration.text = *o.declarationText;
  if (o.declarationPosition) {
    task.declaration.x = o.declarationPosition->x;
    task.declaration.y = o.declarationPosition->y;
  }
  if (o.noScroll) task.declaration.scroll = 0;
}

std::vector<std::string> ApplyAfterProbe(DSTranscodeConfig& task, const TaskOptions& o) {
  std::vector<std::string> warnings;
  VideoEncodeParams* v = task.videoParams.get();
  if (o.quality && v) {
    int32_t level = *o.quality;
    if (level > task.maxQualityLevel) {
      warnings.push_back(Text("quality %d is above what the source allows (%d); the highest allowed is used", level,
                              task.maxQualityLevel));
      level = task.maxQualityLevel;
    }
    // A negative maxQualityLevel pulls the level below 0; the quality settings from probing then
    // stay as they are.
    if (level >= 0) {
      v->qualityLevel = level;
      ApplyQualityLevel(level, task.srcWidth, task.srcHeight, *v);
      ApplyAudioBitrateForLevel(task, level);
    }
  }
  // Follows the quality step, so an explicit bit rate replaces whatever that step left.
  if (o.bitrateKbps && v) v->bitrateKbps = std::clamp(*o.bitrateKbps, 1, kMaxVideoKbps);
  if (o.crop) {
    // Without videoParams there is no output size to measure against, so the margins go in as
    // given and the comparison below finds no difference.
    const RECT crop = v ? BoundCrop(*o.crop, v->width, v->height) : *o.crop;
    if (crop.left != o.crop->left || crop.top != o.crop->top || crop.right != o.crop->right ||
        crop.bottom != o.crop->bottom)
      warnings.push_back(Text("crop reduced to leave at least %d pixels of the %d-pixel wide picture", kMinCropPicture,
                              v ? v->width : 0));
    task.cropRect = crop;
    task.flags |= FlagCrop;
  }
  if (o.audioStream) {
    if (*o.audioStream < static_cast<int32_t>(task.audioStreams.size()))
      ChooseAudioStream(task, *o.audioStream);
    else
      warnings.push_back(Text("audio stream %d does not exist (the source has %d); the first is used", *o.audioStream,
                              static_cast<int32_t>(task.audioStreams.size())));
  }
  // Runs after the stream choice, which replaces audioOut and would discard a bit rate set
  // earlier.
  if (o.audioBitrateKbps) {
    if (task.audioOut)
      task.audioOut->bitrateKbps = std::clamp(*o.audioBitrateKbps, 0, kMaxAudioKbps);
    else
      warnings.push_back("the source has no audio; --audio-bitrate is ignored");
  }
  if (o.subtitleStream) {
    if (*o.subtitleStream < static_cast<int32_t>(task.subtitleStreams.size()))
      task.subtitleStreamIndex = *o.subtitleStream;
    else
      warnings.push_back(Text("subtitle stream %d does not exist (the source has %d)", *o.subtitleStream,
                              static_cast<int32_t>(task.subtitleStreams.size())));
  }
  // Comes last because the limits subtract the crop margins set above; the positions themselves
  // were stored by ApplyBeforeProbe.
  if (o.logoPosition) LimitPosition(task.logo, task);
  if (o.declarationPosition) LimitPosition(task.declaration, task);
  return warnings;
}
