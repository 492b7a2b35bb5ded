// Every real media file of the shared samples folder (when present) is decoded to its end
// through the general decoders, fed by the libavformat test source: each run ends with
// EC_COMPLETE or EC_ERRORABORT within its time-out, and a refused connection names the
// file; nothing crashes or hangs. $ORX_SAMPLES_DIR overrides the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "components/decoder/DecoderClsids.h"
#include "tests/components/decoder/AvPacketSource.h"
#include "tests/components/decoder/CountingSink.h"
#include "tests/components/decoder/DecoderGraph.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/platform/support/ComScope.h"

namespace {

constexpr LONG kFileTimeoutMs = 60000;

std::filesystem::path SamplesDir() {
  const char* overridden = std::getenv("ORX_SAMPLES_DIR");
  return overridden ? overridden : ORX_SAMPLES_DIR;
}

std::vector<std::filesystem::path> MediaFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const char* folder : {"3gp", "avi", "flv", "mkv", "mov", "mp4", "rm", "ts", "vob", "wmv"})
    for (const auto& entry : std::filesystem::directory_iterator(SamplesDir() / folder, error))
      if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(SamplesDecodeTest, EverySampleDecodesToItsEndOrEndsWithAnError) {
  const std::vector<std::filesystem::path> files = MediaFiles();
  if (files.empty()) GTEST_SKIP() << "no samples folder at " << SamplesDir();
  ComScope com;
  static FilterDllFile dll("ffdshow.ax");  // stays loaded: its filters may outlive a graph
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    auto* source = new dectest::AvPacketSource(path.string());
    ComPtr<IBaseFilter> sourceFilter(source);
    if (!source->Opened()) continue;  // libavformat itself cannot read it: not the decoders' case
    dectest::DecoderGraph graph;
    graph.Add(sourceFilter.Get(), u"source");
    int branches = 0;
    std::vector<ComPtr<IBaseFilter>> held;
    for (IPin* pin : {source->VideoPin(), source->AudioPin()}) {
      if (!pin) continue;
      const bool video = pin == source->VideoPin();
      ComPtr<IBaseFilter> decoder =
          dll.Create<IBaseFilter>(video ? CLSID_GeneralVideoDecoder : CLSID_GeneralAudioDecoder);
      ComPtr<IBaseFilter> sink(new dectest::CountingSink(video));
      graph.Add(decoder.Get(), video ? u"video decoder" : u"audio decoder");
      graph.Add(sink.Get(), video ? u"video sink" : u"audio sink");
      const HRESULT in = graph.Connect(pin, decoder.Get());
      const HRESULT out = SUCCEEDED(in) ? graph.Connect(decoder.Get(), sink.Get()) : in;
      if (FAILED(out)) {
        // A codec libavcodec does not decode: a clean refusal, not a crash.
        std::printf("%s: %s branch refused (0x%08x)\n", path.filename().c_str(), video ? "video" : "audio",
                    unsigned(out));
        continue;
      }
      held.push_back(decoder);
      held.push_back(sink);
      ++branches;
    }
    if (branches == 0) continue;
    const LONG end = graph.RunToEnd(kFileTimeoutMs);
    EXPECT_TRUE(end == EC_COMPLETE || end == EC_ERRORABORT) << path << " did not end (hang?)";
  }
}

}  // namespace
