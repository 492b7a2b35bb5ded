// What the splitter graph tests share: the splitter classes with the plugin files that
// carry them, ffprobe's packet counts, clips made with the ffmpeg tool, and the pin
// classification of the graph builders.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "components/splitter/SplitterClsids.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/SubtitleTypes.h"
#include "tests/components/support/CountingSink.h"
#include "tests/components/support/TestGraph.h"

namespace splittertest {

struct SplitterClass {
  const char* plugin;
  CLSID clsid;
  bool sourceSplitter;
};

inline const SplitterClass kRealMedia{"RealMediaSplitter.ax", CLSID_RealMediaSplitter, false};
inline const SplitterClass kAvi{"AviSplitter.ax", CLSID_AviSourceSplitter, true};
inline const SplitterClass kMatroska{"MatroskaSplitter.ax", CLSID_MatroskaSourceSplitter, true};
inline const SplitterClass kMp4{"MP4Splitter.ax", CLSID_Mp4Splitter, false};
inline const SplitterClass kMpeg{"MpegSplitter.ax", CLSID_MpegSplitter, false};
inline const SplitterClass kAsf{"qasf.dll", CLSID_WMAsfReader, true};
inline const SplitterClass kFlv{"FLVSplitter.ax", CLSID_FlvSplitter, false};

std::vector<std::string> AllPlugins();

// Packets per stream as `ffprobe -count_packets` reads them (stream index → count).
std::map<int, long> ProbePacketCounts(const std::string& file);

// Packets of stream `index` that ffprobe flags as key frames.
long ProbeKeyPackets(const std::string& file, int index);

// Runs ffmpeg with `args` (after the common options) into `output`; false with the log.
bool MakeClip(const std::vector<std::string>& args, const std::string& output, std::string& log);

enum class PinClass { Video, Audio, Subtitle, Other };
// How the graph builders sort a source pin by its first media type.
PinClass Classify(const AM_MEDIA_TYPE& type);

// A splitter added as the builders add it, with a counting sink on every output pin.
struct SinkedSource {
  ComPtr<IBaseFilter> splitter;
  std::vector<ComPtr<IPin>> pins;
  std::vector<ComPtr<IBaseFilter>> sinkFilters;
  std::vector<componenttest::CountingSink*> sinks;
};
// False (with a test failure) when the source or a sink cannot be added.
bool AddSourceWithSinks(componenttest::TestGraph& graph, const SplitterClass& splitter, const std::string& file,
                        SinkedSource& out);

}  // namespace splittertest
