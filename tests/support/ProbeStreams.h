#pragma once
// The codec and decoded frame count of each stream of a media file, as ffprobe reports
// them after decoding every frame. For tests that check an exported file plays.
#include <string>
#include <vector>

namespace orxtest {

struct ProbedStream {
  std::string codec;  // ffprobe's codec name: "h264", "vp8", "vorbis", "aac", ...
  int frames = 0;     // frames the decoder produced
};

// One entry per stream in file order; log receives ffprobe's whole output for messages.
std::vector<ProbedStream> ProbeStreams(const std::string& file, std::string& log);

}  // namespace orxtest
