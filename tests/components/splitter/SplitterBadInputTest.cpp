// Damaged sources: empty, random, truncated and overwritten files through the splitters.
// Each is refused with an error line naming the file, or runs to a clean end of stream or
// to EC_ERRORABORT with such a line; none hangs or crashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tests/components/splitter/BadInputRun.h"
#include "tests/platform/support/ComScope.h"
#include "tests/support/TempFolder.h"

namespace {

using splittertest::BadInputOutcome;

struct Damage {
  const char* name;
  std::vector<uint8_t> (*apply)(std::vector<uint8_t> bytes, std::mt19937& random);
};

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, std::mt19937&) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

std::vector<uint8_t> HeaderOnly(std::vector<uint8_t> bytes, std::mt19937&) {
  bytes.resize(std::min<size_t>(bytes.size(), 4096));
  return bytes;
}

// 32 runs of 64 random bytes written over the middle half of the file.
std::vector<uint8_t> Overwritten(std::vector<uint8_t> bytes, std::mt19937& random) {
  if (bytes.size() < 1024) return bytes;
  std::uniform_int_distribution<size_t> at(bytes.size() / 4, bytes.size() * 3 / 4 - 64);
  for (int run = 0; run < 32; ++run) {
    const size_t start = at(random);
    for (size_t i = 0; i < 64; ++i) bytes[start + i] = uint8_t(random());
  }
  return bytes;
}

// The container's header damaged: every 16th of the first 4 KiB flipped.
std::vector<uint8_t> HeaderFlipped(std::vector<uint8_t> bytes, std::mt19937&) {
  for (size_t i = 7; i < std::min<size_t>(bytes.size(), 4096); i += 16) bytes[i] ^= 0xFF;
  return bytes;
}

const Damage kDamages[] = {
    {"truncated", &Truncated},
    {"header_only", &HeaderOnly},
    {"overwritten", &Overwritten},
    {"header_flipped", &HeaderFlipped},
};

struct Source {
  const char* file;
  splittertest::SplitterClass splitter;
};

const Source kSources[] = {
    {"mp4_h264_aac_1280x720.mp4", splittertest::kMp4}, {"mkv_mpeg4_2audio_srt_720x576.mkv", splittertest::kMatroska},
    {"avi_mpeg4_mp3_640x480.avi", splittertest::kAvi}, {"ts_mpeg2_mp2_720x576.ts", splittertest::kMpeg},
    {"ps_mpeg1_mp2_640x480.mpg", splittertest::kMpeg}, {"wmv_wmv2_wmav2_640x480.wmv", splittertest::kAsf},
    {"flv_flv1_mp3_320x240.flv", splittertest::kFlv},  {"rm_rv10_ac3_352x288.rm", splittertest::kRealMedia},
};

class SplitterBadInputTest : public ::testing::Test {
 protected:
  ComScope com_;
  componenttest::RegisteredPlugins plugins_{splittertest::AllPlugins()};
  TempFolder temp_;
};

void ExpectCleanEnd(BadInputOutcome outcome, const std::string& what) {
  EXPECT_TRUE(outcome == BadInputOutcome::Refused || outcome == BadInputOutcome::Completed ||
              outcome == BadInputOutcome::Aborted)
      << what << ": " << splittertest::OutcomeName(outcome);
}

TEST_F(SplitterBadInputTest, DamagedContainersEndCleanly) {
  std::mt19937 random(20261217);
  for (const Source& source : kSources) {
    std::ifstream in(std::string(ORX_FIXTURES_DIR) + "/" + source.file, std::ios::binary);
    const std::vector<uint8_t> original{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(original.empty()) << source.file;
    for (const Damage& damage : kDamages) {
      const std::string name = std::string(damage.name) + "_" + source.file;
      temp_.Write(name, damage.apply(original, random));
      const std::string path = (temp_.Path() / name).string();
      ExpectCleanEnd(splittertest::RunBadInput(source.splitter, path, 30000), name);
    }
  }
}

TEST_F(SplitterBadInputTest, FilesWithoutAContainerAreRefusedByName) {
  std::mt19937 random(7);
  std::vector<uint8_t> noise(64 * 1024);
  for (uint8_t& b : noise) b = uint8_t(random());
  temp_.Write("empty.mkv", std::vector<uint8_t>());
  temp_.Write("noise.mp4", noise);
  temp_.Write("text.avi", std::string("this is not a video file\n"));
  for (const char* name : {"empty.mkv", "noise.mp4", "text.avi"}) {
    const std::string path = (temp_.Path() / name).string();
    for (const auto& splitter : {splittertest::kMatroska, splittertest::kMp4, splittertest::kAvi})
      EXPECT_EQ(splittertest::RunBadInput(splitter, path, 30000), BadInputOutcome::Refused) << name;
  }
  // A file that does not exist is refused by the source-splitter that loads it.
  EXPECT_EQ(splittertest::RunBadInput(splittertest::kAvi, (temp_.Path() / "missing.avi").string(), 30000),
            BadInputOutcome::Refused);
}

}  // namespace
