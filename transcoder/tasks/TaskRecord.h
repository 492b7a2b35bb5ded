// The task record DSTranscodeConfig: one transcode job with what probing learned about
// its source, every output setting, the three overlay blocks, its state, its times and
// the reason of a failure.
//
// The record is a plain structure with value semantics: copying it (CopyFrom, the copy
// constructor and copy assignment) gives a record that owns its own video parameters,
// output audio and stream arrays. It is the public base of the transcoder classes, which
// therefore carry a full copy of the task. reserved1..reserved3 are not copied.
#pragma once

#include "platform/dshow/LogFont.h"

#include "platform/dshow/Geometry.h"
#include "platform/kernel/Time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TaskState : int32_t {
  TaskNew = 0,          // added, not probed yet
  TaskWaiting = 1,      // probed (or stopped) and waiting to run
  TaskConfiguring = 2,  // its configuration dialog is open; the scheduler skips it
  TaskRunning = 3,
  TaskPaused = 4,
  TaskDone = 5,
  TaskFailed = 6,  // errorText says why
};

// videoEncoder values.
enum VideoEncoderType : int32_t { EncoderNone = -1, EncoderVP8 = 0, EncoderH264 = 1 };

// losslessMode values.
enum LosslessMode : int32_t {
  LosslessImpossible = 0,  // only re-encoding possible
  LosslessPossible = 1,    // the source may be remuxed, re-encoding is chosen
  LosslessChosen = 2,      // remux ("MP4无损转码")
};

// flags bits.
inline constexpr int32_t FlagAudioReencode = 0x2;
inline constexpr int32_t FlagCrop = 0x4;

// Output video settings. The VP8 form uses the first six members; the H264 form also the
// two flags (which stay 0 in the VP8 form).
struct VideoEncodeParams {
  int32_t width = 0;   // pixels
  int32_t height = 0;  // pixels
  int32_t keyFrameInterval = 15;
  int32_t speed = 1;  // VP8 0..2, H264 0..10
  int32_t bitrateKbps = 0;
  int32_t qualityLevel = 0;  // 0 SD, 1 HD, 2 ultra HD
  uint8_t twoPass = 0;       // H264 form only
  uint8_t dctDenoise = 0;    // H264 form only
};

// One audio stream: a source stream, or the output audio.
struct MediaStreamInfo {
  int32_t streamId = 0;
  int32_t bitrateKbps = 0;
  int32_t sampleRate = 0;  // Hz
  std::u16string name;
  std::u16string codec;
};

// One built-in subtitle stream of the source (not stored in the task list file).
struct SubtitleStreamInfo {
  int32_t streamId = 0;
  std::u16string name;
  std::u16string codec;
};

// One overlay: the logo picture, the external subtitle file or the declaration text.
// Colours are 0xAABBGGRR (alpha = opacity, 255 opaque).
struct OverlaySettings {
  int32_t x = 0;
  int32_t y = 0;
  int32_t place = 0;
  int32_t delay = 0;
  int32_t times = 0;
  int32_t seconds = 0;
  uint8_t always = 0;
  uint8_t scroll = 0;
  uint32_t textColor = 0;
  uint32_t outlineColor = 0;
  LOGFONTW font{};
  std::u16string text;  // logo: picture path; subtitle: file path; declaration: the text

  bool IsPresent() const { return !text.empty(); }
};

// An unset time has wHour 0xFFFF and every other field 0.
SYSTEMTIME UnsetTime();
bool IsTimeSet(const SYSTEMTIME& time);

struct DSTranscodeConfig {
  int32_t reserved0 = 0;
  int32_t state = TaskNew;
  SYSTEMTIME startTime = UnsetTime();
  SYSTEMTIME endTime = UnsetTime();
  int32_t videoEncoder = EncoderNone;
  int32_t losslessMode = LosslessImpossible;
  int32_t reserved1 = 0;
  int32_t reserved2 = 0;
  int32_t reserved3 = 0;
  int32_t srcWidth = 0;
  int32_t srcHeight = 0;
  int32_t srcVideoKbps = 0;
  int32_t maxQualityLevel = 0;  // -1 none, 0 SD, 1 HD, 2 ultra HD
  std::u16string srcVideoCodec;
  std::unique_ptr<VideoEncodeParams> videoParams;  // form follows videoEncoder; may be null
  RECT cropRect{};
  std::vector<MediaStreamInfo> audioStreams;
  std::unique_ptr<MediaStreamInfo> audioOut;  // null: the output has no audio
  int32_t audioStreamIndex = 0;
  std::vector<SubtitleStreamInfo> subtitleStreams;
  int32_t subtitleStreamIndex = 0;
  OverlaySettings logo;
  OverlaySettings subtitle;
  OverlaySettings declaration;
  std::u16string srcPath;
  std::u16string dstPath;
  std::u16string errorText;
  std::u16string srcFormat;
  int32_t durationSec = 0;
  int64_t rawDuration = 0;
  int32_t flags = 0;

  // A constructed record is reset.
  DSTranscodeConfig() = default;
  DSTranscodeConfig(const DSTranscodeConfig& other);
  DSTranscodeConfig& operator=(const DSTranscodeConfig& other);  // CopyFrom
  ~DSTranscodeConfig() = default;

  // Back to the values of a new record: no encoder, no video parameters, overlays zero.
  void Reset();
  // Copies everything except reserved1..reserved3; self-copy does nothing.
  void CopyFrom(const DSTranscodeConfig& other);
  // Initial values for a newly added source, from the settings store; false when the path
  // has no '/' (the record is then to be discarded).
  bool InitForSource(const std::u16string& path);

  // The chosen source audio stream, or null when the index is out of range.
  const MediaStreamInfo* ChosenAudioStream() const;
};

// A new video parameter object of the form of encoder (VP8 for 0, H264 for 1) with the
// values of a new task; null for any other encoder. speed, twoPass and dctDenoise of the
// H264 form come from the arguments.
std::unique_ptr<VideoEncodeParams> MakeVideoParams(int32_t encoder, int32_t h264Speed = 5, bool twoPass = false,
                                                   bool dctDenoise = false);

// The list's status text of a state: "暂停", "完成", "失败", else empty.
std::u16string StateText(int32_t state);

// The output audio bit rate of a quality level: 128 for 2, 96 for 1, 48 otherwise.
int32_t AudioKbpsForLevel(int32_t level);
// Sets audioOut's bit rate for level when FlagAudioReencode is set and audioOut exists.
void ApplyAudioBitrateForLevel(DSTranscodeConfig& task, int32_t level);
