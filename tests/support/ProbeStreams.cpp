/*
 * Runs ffprobe through RunProcess and turns the text it prints into stream records, a frame count
 * or a sample total. Each function starts its own ffprobe process and shares no state with the
 * others. If ffprobe cannot be started, the output is empty, so the answer is an empty vector or
 * 0.
 */
#include "tests/support/ProbeStreams.h"

#include <cstdlib>
#include <sstream>

#include "tests/support/RunProcess.h"

namespace orxtest {

std::vector<ProbedStream> ProbeStreams(const std::string& file, std::string& log) {
  // Keyed fields (nk=0): a stream lacks the entries of other kinds (an audio stream has no
  // width), so positions would shift.
  const auto r =
      RunProcess({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                  "stream=codec_type,codec_name,width,height,sample_rate,nb_read_frames", "-of", "csv=p=0:nk=0", file});
  log = r.output;
  std::vector<ProbedStream> out;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    ProbedStream s;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) {
      // A line such as "codec_type=video,width=640" gives two fields, each split at its first '=';
      // a piece without one is skipped.
      const auto eq = field.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      // atoi gives 0 for text that does not start with a number, so converting "h264" is harmless:
      // only the numeric keys use the result.
      const int number = std::atoi(value.c_str());
      if (key == "codec_type") s.type = value;
      if (key == "codec_name") s.codec = value;
      if (key == "width") s.width = number;
      if (key == "height") s.height = number;
      if (key == "sample_rate") s.sampleRate = number;
      if (key == "nb_read_frames") s.frames = number;
    }
    // Output also carries ffprobe's standard error, so a line that named no codec_type is not
    // taken as a stream.
    if (!s.type.empty()) out.push_back(s);
  }
  return out;
}

int ProbeVideoFrames(const std::string& file) {
  const auto r = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                             "stream=nb_read_frames", "-of", "csv=p=0", file});
  return std::atoi(r.output.c_str());
}

int64_t ProbeAudioSamples(const std::string& file, int audioStream, bool untrimmed) {
  std::vector<std::string> argv = {"ffprobe",
                                   "-v",
                                   "error",
                                   "-select_streams",
                                   "a:" + std::to_string(audioStream),
                                   "-show_entries",
                                   "frame=nb_samples",
                                   "-of",
                                   "csv=p=0",
                                   file};
  // Inserted right after the program name, because input options must come before the file they
  // apply to.
  if (untrimmed) argv.insert(argv.begin() + 1, {"-flags2", "+skip_manual"});
  const auto r = RunProcess(argv);
  std::istringstream lines(r.output);
  int64_t total = 0;
  // One line per decoded frame: three lines of 1024 make 3072.
  for (std::string line; std::getline(lines, line);) total += std::atoll(line.c_str());
  return total;
}

}  // namespace orxtest
