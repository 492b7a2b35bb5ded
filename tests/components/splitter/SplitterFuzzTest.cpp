// A bounded fuzz run of the splitters: clips of every container family, mutated at random
// (bit flips, overwritten runs, cut, repeated and dropped ranges), each run through its
// splitter as in BadInputRun.h. Every run must be refused or end (EC_COMPLETE or
// EC_ERRORABORT naming the file) within its time-out, and none may crash.
//
// Outside the default run: the test has the CTest label "fuzz" and is skipped unless
// ORX_RUN_FUZZ is set (ORX_RUN_FUZZ=1 ctest -L fuzz). ORX_FUZZ_ITERATIONS (default 300)
// and ORX_FUZZ_SEED (default the time) shape the run; the seed is printed so that a failure
// can be replayed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "tests/components/splitter/BadInputRun.h"
#include "tests/platform/support/ComScope.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/TempFolder.h"

namespace {

using splittertest::BadInputOutcome;

struct Source {
  const char* file;
  splittertest::SplitterClass splitter;
};

const Source kSources[] = {
    {"mp4_h264_aac_1280x720.mp4", splittertest::kMp4},
    {"3gp_h263_aac_352x288.3gp", splittertest::kMp4},
    {"mkv_mpeg4_2audio_srt_720x576.mkv", splittertest::kMatroska},
    {"avi_mpeg4_mp3_640x480.avi", splittertest::kAvi},
    {"ts_mpeg2_mp2_720x576.ts", splittertest::kMpeg},
    {"ps_mpeg1_mp2_640x480.mpg", splittertest::kMpeg},
    {"wmv_wmv2_wmav2_640x480.wmv", splittertest::kAsf},
    {"flv_flv1_mp3_320x240.flv", splittertest::kFlv},
    {"rm_rv10_ac3_352x288.rm", splittertest::kRealMedia},
};

std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
  const int mutations = 1 + int(random() % 16);
  for (int m = 0; m < mutations && !bytes.empty(); ++m) {
    const size_t at = random() % bytes.size();
    const size_t span = std::min<size_t>(bytes.size() - at, 1 + random() % 256);
    switch (random() % 5) {
      case 0:  // bit flips
        bytes[at] ^= uint8_t(1u << (random() % 8));
        break;
      case 1:  // a run of random bytes
        for (size_t i = 0; i < span; ++i) bytes[at + i] = uint8_t(random());
        break;
      case 2:  // cut
        bytes.resize(at);
        break;
      case 3:  // a range repeated
        bytes.insert(bytes.begin() + long(at), bytes.begin() + long(at), bytes.begin() + long(at + span));
        break;
      default:  // a range dropped
        bytes.erase(bytes.begin() + long(at), bytes.begin() + long(at + span));
        break;
    }
  }
  return bytes;
}

long EnvNumber(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

TEST(SplitterFuzzTest, MutatedClipsNeverHangOrCrash) {
  ComScope com;
  componenttest::RegisteredPlugins plugins(splittertest::AllPlugins());
  ASSERT_EQ(plugins.Failures(), "");
  TempFolder temp;
  const long iterations = EnvNumber("ORX_FUZZ_ITERATIONS", 300);
  const long seed =
      EnvNumber("ORX_FUZZ_SEED", long(std::chrono::system_clock::now().time_since_epoch().count() % 1000000));
  std::printf("fuzz seed %ld, %ld iterations\n", seed, iterations);
  std::mt19937 random{uint32_t(seed)};
  std::vector<std::vector<uint8_t>> originals;
  for (const Source& source : kSources) {
    std::ifstream in(std::string(ORX_FIXTURES_DIR) + "/" + source.file, std::ios::binary);
    originals.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(originals.back().empty()) << source.file;
  }
  for (long i = 0; i < iterations; ++i) {
    const size_t which = random() % std::size(kSources);
    const std::string name = "fuzz_" + std::to_string(i) + "_" + kSources[which].file;
    temp.Write(name, Mutate(originals[which], random));
    const BadInputOutcome outcome =
        splittertest::RunBadInput(kSources[which].splitter, (temp.Path() / name).string(), 30000);
    ASSERT_TRUE(outcome == BadInputOutcome::Refused || outcome == BadInputOutcome::Completed ||
                outcome == BadInputOutcome::Aborted)
        << name << " (seed " << seed << "): " << splittertest::OutcomeName(outcome);
    std::filesystem::remove(temp.Path() / name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("ORX_RUN_FUZZ")) {
    std::printf("skipped: set ORX_RUN_FUZZ to run the fuzz test\n");
    return 77;
  }
  ::testing::InitGoogleTest(&argc, argv);
  orxtest::AddThreadCountCheck();
  return RUN_ALL_TESTS();
}
