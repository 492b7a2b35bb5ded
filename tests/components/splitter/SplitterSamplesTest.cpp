// Real-world files of the shared samples folder (skipped when it is absent) through the
// splitter the graph builders would choose by the file's container family: each is refused
// with an error line naming it, or runs to its end (EC_COMPLETE, or EC_ERRORABORT naming it)
// within the time-out. A file that runs to its end delivers as many packets per stream as
// ffprobe reads when every stream has a pin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/components/splitter/BadInputRun.h"
#include "tests/platform/support/ComScope.h"

namespace {

namespace fs = std::filesystem;

// The splitter of a container family, by the samples' folder names and extensions.
const splittertest::SplitterClass* SplitterFor(const fs::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".rm" || ext == ".rmvb") return &splittertest::kRealMedia;
  if (ext == ".avi") return &splittertest::kAvi;
  if (ext == ".mkv" || ext == ".mka" || ext == ".webm") return &splittertest::kMatroska;
  if (ext == ".mp4" || ext == ".m4v" || ext == ".mov" || ext == ".3gp" || ext == ".3g2" || ext == ".qt")
    return &splittertest::kMp4;
  if (ext == ".mpg" || ext == ".mpeg" || ext == ".ts" || ext == ".m2ts" || ext == ".mts" || ext == ".vob" ||
      ext == ".dat")
    return &splittertest::kMpeg;
  if (ext == ".wmv" || ext == ".asf" || ext == ".wma") return &splittertest::kAsf;
  if (ext == ".flv") return &splittertest::kFlv;
  return nullptr;
}

TEST(SplitterSamplesTest, EverySampleEndsCleanlyWithEveryPacket) {
  const char* override = std::getenv("ORX_SAMPLES_DIR");
  const fs::path samples = override && *override ? override : ORX_SAMPLES_DIR;
  if (!fs::exists(samples)) GTEST_SKIP() << "no shared samples";
  ComScope com;
  componenttest::RegisteredPlugins plugins(splittertest::AllPlugins());
  ASSERT_EQ(plugins.Failures(), "");
  int ran = 0;
  for (const auto& entry : fs::recursive_directory_iterator(samples)) {
    const splittertest::SplitterClass* splitter = SplitterFor(entry.path());
    if (!entry.is_regular_file() || !splitter) continue;
    const std::string file = entry.path().string();
    SCOPED_TRACE(file);
    ++ran;
    const splittertest::BadInputOutcome outcome = splittertest::RunBadInput(*splitter, file, 60000);
    EXPECT_TRUE(outcome == splittertest::BadInputOutcome::Refused ||
                outcome == splittertest::BadInputOutcome::Completed ||
                outcome == splittertest::BadInputOutcome::Aborted)
        << splittertest::OutcomeName(outcome);
    if (outcome != splittertest::BadInputOutcome::Completed) continue;

    // Counted again with sinks that remember, against ffprobe's reading of the same file.
    componenttest::TestGraph graph;
    splittertest::SinkedSource source;
    ASSERT_TRUE(splittertest::AddSourceWithSinks(graph, *splitter, file, source));
    const std::map<int, long> probed = splittertest::ProbePacketCounts(file);
    if (probed.size() != source.pins.size()) continue;  // streams without a pin: no one-to-one count
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_EQ(graph.WaitForEnd(60000), componenttest::TestGraph::End::Complete);
    for (size_t i = 0; i < source.sinks.size(); ++i)
      EXPECT_EQ(long(source.sinks[i]->Count()), std::next(probed.begin(), long(i))->second) << "pin " << i;
  }
  EXPECT_GT(ran, 0);
}

}  // namespace
