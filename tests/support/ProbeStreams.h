#pragma once
// Each stream of a media file as ffprobe reports it after decoding every frame: kind, codec,
// picture size, sample rate and decoded frame count. For tests that check a file plays.
#include <cstdint>
#include <string>
#include <vector>

namespace orxtest {

struct ProbedStream {
  std::string type;           // "video", "audio", "subtitle", ...
  std::string codec;          // ffprobe's codec name: "h264", "vp8", "vorbis", "aac", ...
  int width = 0, height = 0;  // video streams
  int sampleRate = 0;         // audio streams
  int frames = 0;             // frames the decoder produced
};

// One entry per stream in file order; log receives ffprobe's whole output for messages.
std::vector<ProbedStream> ProbeStreams(const std::string& file, std::string& log);

// Frames ffprobe decodes from the first video stream.
int ProbeVideoFrames(const std::string& file);

// Samples (per channel) ffprobe decodes from audio stream `audioStream`; `untrimmed`: the
// encoder delay a container declares is counted too (a DirectShow stream does not carry
// that trim).
int64_t ProbeAudioSamples(const std::string& file, int audioStream, bool untrimmed);

}  // namespace orxtest
