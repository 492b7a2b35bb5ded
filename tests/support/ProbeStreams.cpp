#include "tests/support/ProbeStreams.h"

#include <cstdlib>
#include <sstream>

#include "tests/support/RunProcess.h"

namespace orxtest {

std::vector<ProbedStream> ProbeStreams(const std::string& file, std::string& log) {
  const auto r = RunProcess({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                             "stream=codec_name,nb_read_frames", "-of", "csv=p=0", file});
  log = r.output;
  std::vector<ProbedStream> out;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto comma = line.find(',');
    if (comma != std::string::npos) out.push_back({line.substr(0, comma), std::atoi(line.c_str() + comma + 1)});
  }
  return out;
}

}  // namespace orxtest
