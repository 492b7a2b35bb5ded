/*
 * Runs the ffmpeg tools as child processes to make clips and count their packets, and joins a
 * splitter to counting sinks in a test graph. The probe functions turn the tool's text output into
 * numbers line by line, to compare with what a splitter delivers. AddSourceWithSinks fills a
 * SinkedSource in which pins, sinkFilters and sinks match by index, and stops at the first
 * connection that fails.
 */
#include "tests/components/splitter/SplitterTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/kernel/WString.h"
#include "tests/support/RunProcess.h"

namespace splittertest {

std::vector<std::string> AllPlugins() {
  return {kRealMedia.plugin, kAvi.plugin, kMatroska.plugin, kMp4.plugin, kMpeg.plugin, kAsf.plugin, kFlv.plugin};
}

std::map<int, long> ProbePacketCounts(const std::string& file) {
  const orxtest::ProcessResult probe = orxtest::RunProcess({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                                            "stream=index,nb_read_packets", "-of", "csv=p=0", file});
  std::map<int, long> counts;
  std::istringstream lines(probe.output);
  std::string line;
  while (std::getline(lines, line)) {
    int index = -1;
    long count = -1;
    // "0,50" sets counts[0] to 50. A line without two numbers, such as one with a count of N/A,
    // leaves its stream out of the map.
    if (std::sscanf(line.c_str(), "%d,%ld", &index, &count) == 2) counts[index] = count;
  }
  return counts;
}

long ProbeKeyPackets(const std::string& file, int index) {
  const orxtest::ProcessResult probe =
      orxtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", std::to_string(index), "-show_entries",
                           "packet=flags", "-of", "csv=p=0", file});
  long keys = 0;
  std::istringstream lines(probe.output);
  // ffprobe prints the flags of a key packet with a K, as in "K__".
  for (std::string line; std::getline(lines, line);) keys += line.find('K') != std::string::npos ? 1 : 0;
  return keys;
}

bool MakeClip(const std::vector<std::string>& args, const std::string& output, std::string& log) {
  // -nostdin and -y keep ffmpeg from waiting for an answer, for instance about overwriting a file.
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(output);
  const orxtest::ProcessResult run = orxtest::RunProcess(argv);
  log = run.output;
  return run.exitCode == 0;
}

PinClass Classify(const AM_MEDIA_TYPE& type) {
  // The format type alone makes a pin video, whatever its major type, but an MPEG-2 audio subtype
  // goes on to the tests below.
  if ((type.majortype == MEDIATYPE_Video || type.formattype == FORMAT_MPEG2Video) &&
      type.subtype != MEDIASUBTYPE_MPEG2_AUDIO)
    return PinClass::Video;
  if (type.majortype == MEDIATYPE_Audio) return PinClass::Audio;
  if (type.majortype == MEDIATYPE_Text || type.majortype == MEDIATYPE_Subtitle) return PinClass::Subtitle;
  return PinClass::Other;
}

bool AddSourceWithSinks(componenttest::TestGraph& graph, const SplitterClass& splitter, const std::string& file,
                        SinkedSource& out) {
  const HRESULT hr = graph.AddSource(splitter.clsid, splitter.sourceSplitter, Utf8ToWide(file), out.splitter);
  EXPECT_EQ(hr, S_OK) << file;
  if (FAILED(hr)) return false;
  out.pins = componenttest::OutputPins(out.splitter.Get());
  for (size_t i = 0; i < out.pins.size(); ++i) {
    componenttest::CountingSink* sink = nullptr;
    out.sinkFilters.push_back(componenttest::CountingSink::Make(&sink));
    // This plain pointer holds no reference; the entry of sinkFilters at the same index does.
    out.sinks.push_back(sink);
    const std::u16string name = u"sink " + Utf8ToWide(std::to_string(i));
    EXPECT_EQ(graph.Add(out.sinkFilters.back().Get(), name.c_str()), S_OK);
    const HRESULT connected = graph.Connect(out.pins[i].Get(), sink->InputPin());
    EXPECT_EQ(connected, S_OK) << "pin " << i << " of " << file;
    if (FAILED(connected)) return false;
  }
  return true;
}

}  // namespace splittertest
