// The end-to-end harness of orx-transcode: a program folder of its own for the tool (a copy
// of the executable beside links to the rest of the build's programs and libraries, so that
// its task log and its registrations stay in the test's folders; ProgramFolder.h), a settings store of its own, and the
// checks of an output: orxinfo --verify, then the exported streams decoded by ffprobe.
#pragma once

#include "tests/support/ProbeStreams.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace e2e {

namespace fs = std::filesystem;

inline std::string Fixture(const std::string& name) { return ORX_FIXTURES_DIR "/" + name; }

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What an output must hold after export. An empty video codec: the video stream is one the
// exporter does not carry (checked by --verify only).
struct Expected {
  std::string video;
  int width = 0, height = 0, frames = 0;
  std::string audio;  // empty: no audio
};

class OrxTranscodeEndToEnd : public ::testing::Test {
 protected:
  OrxTranscodeEndToEnd() { orxtest::MakeProgramFolder(ORX_BIN_DIR, program_.Path(), "orx-transcode"); }

  std::vector<std::string> Command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + config_.Utf8(), Tool()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::string Tool() const { return (program_.Path() / "orx-transcode").string(); }
  orxtest::ProcessResult Run(const std::vector<std::string>& args) const { return orxtest::RunProcess(Command(args)); }

  fs::path Output(const std::string& source) const { return out_.Path() / (fs::path(source).stem().string() + ".orx"); }

  void ExpectOutput(const fs::path& orx, const Expected& e) const {
    ASSERT_TRUE(fs::exists(orx)) << orx;
    EXPECT_FALSE(fs::exists(orx.string() + ".!rx"));
    const orxtest::ProcessResult verify = orxtest::RunProcess({ORX_BIN_DIR "/orxinfo", "--verify", orx.string()});
    EXPECT_EQ(0, verify.exitCode) << verify.output;
    const std::string exported = orx.string() + ".mkv";
    const orxtest::ProcessResult exp =
        orxtest::RunProcess({ORX_BIN_DIR "/orxinfo", "--export", exported, orx.string()});
    ASSERT_EQ(0, exp.exitCode) << exp.output;
    std::string log;
    std::vector<orxtest::ProbedStream> streams = orxtest::ProbeStreams(exported, log);
    if (!e.video.empty()) {
      ASSERT_FALSE(streams.empty()) << log;
      EXPECT_EQ(e.video, streams[0].codec) << log;
      EXPECT_EQ(e.width, streams[0].width) << log;
      EXPECT_EQ(e.height, streams[0].height) << log;
      EXPECT_NEAR(e.frames, streams[0].frames, 2) << log;
      streams.erase(streams.begin());
    }
    ASSERT_EQ(e.audio.empty() ? 0u : 1u, streams.size()) << log;
    if (!e.audio.empty()) {
      EXPECT_EQ(e.audio, streams[0].codec) << log;
      EXPECT_GT(streams[0].frames, 0) << log;
    }
  }

  std::string Log() const {
    const std::vector<uint8_t> bytes = program_.Read("ORXLOG.txt");
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return WideToUtf8(text);
  }

  TempFolder program_, config_, out_;
};

}  // namespace e2e
