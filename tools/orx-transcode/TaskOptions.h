// The task options of orx-transcode: what the configuration dialog's pages would set on a
// task, given on the command line and applied to every task the command adds.
//
// Some options must be set before probing (the remux choice decides whether a source
// without a quality level is refused; the encoder decides the form probing fills), the
// others after it (they need the source's size, streams and quality level), so a task
// passes through ApplyBeforeProbe and ApplyAfterProbe around ProbeTask. Numbers are
// clamped as the pages clamp what is typed into them.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct OverlayPosition {
  int32_t x = 0;
  int32_t y = 0;
};

struct TaskOptions {
  std::optional<std::u16string> outputDir;     // existing folder, absolute
  std::optional<int32_t> encoder;              // EncoderVP8 or EncoderH264
  std::optional<int32_t> speed;                // VP8 0..2, H264 0..10
  std::optional<int32_t> quality;              // 0..2
  std::optional<int32_t> bitrateKbps;          // video, clamped to 1..9999999
  std::optional<int32_t> keyFrameInterval;     // clamped to 1..30 (VP8) or 1..33554432 (H264)
  bool twoPass = false;                        // H264 only
  bool dctDenoise = false;                     // H264 only
  std::optional<RECT> crop;                    // margins left, top, right, bottom
  std::optional<int32_t> audioStream;          // index into the source's audio streams
  std::optional<int32_t> audioBitrateKbps;     // clamped to 0..2048
  bool remux = false;                          // remux candidates are remuxed
  std::optional<std::u16string> subtitleFile;  // absolute
  std::optional<int32_t> subtitleStream;       // index into the built-in subtitle streams
  std::optional<std::u16string> logoFile;      // absolute
  std::optional<OverlayPosition> logoPosition;
  std::optional<std::u16string> declarationText;
  std::optional<OverlayPosition> declarationPosition;
  bool noScroll = false;

  bool Empty() const;
};

// Checks the options against the encoder the tasks will get (the --encoder value or the
// stored default): an error text for the command line, empty when they fit.
std::string CheckOptionsForEncoder(const TaskOptions& options, int32_t defaultEncoder);

// Output folder, remux choice, encoder with its speed, key-frame interval and flags, and
// the overlays' files, text and positions.
void ApplyBeforeProbe(DSTranscodeConfig& task, const TaskOptions& options);

// Quality level, bit rates, crop, stream choices and position limits. Answers a warning
// for every value that does not fit this source (it is then left as probing chose it).
std::vector<std::string> ApplyAfterProbe(DSTranscodeConfig& task, const TaskOptions& options);
