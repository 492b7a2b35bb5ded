// The orxinfo command line: the report, --verify's exit status and listing, usage and file
// errors, and an export refused when no stream can be carried.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/orxinfo/OrxFixture.h"

namespace fs = std::filesystem;

namespace {

// The tests start the built tool from this folder as a separate process, so they judge it only by
// its exit code, its output and the files it leaves.
const std::string kOrxinfo = std::string(ORX_BIN_DIR) + "/orxinfo";

// gtest builds a new object for each test, so no test sees another's folder or altered bytes.
class Orxinfo : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    folder_.Write(name, bytes);
    return dir_ / name;
  }

  TempFolder folder_;
  // Refers into folder_, so it must stay declared after it: members are initialised in declaration
  // order.
  const fs::path& dir_ = folder_.Path();
  OrxFixture fixture_ = MakeOrxFixture();
};

}  // namespace

TEST_F(Orxinfo, ReportShowsHeaderStreamsPacketsAndIndex) {
  const auto r = orxtest::RunProcess({kOrxinfo, Write("ok.orx", fixture_.bytes).string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Each text is looked for on its own; their order is not checked. The subtype begins with "H264"
  // as a little-endian number: bytes 48 32 36 34 hex read as 0x34363248.
  for (const char* line : {"finished", "Header: flags 0x00", "2 streams", "Stream 0: video, codec \"H264\"",
                           "subtype {34363248-0000-0010-8000-00AA00389B71}", "compression 'H264'",
                           "Stream 1: audio, codec \"VORBIS\"", "44100 Hz, 2 channels", "packets 8, sync points 3",
                           "packets 6", "Index: chunk at", "3 entries", "#2 time 2400000", "every invariant holds"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
}

TEST_F(Orxinfo, VerifyExitStatusAndViolationList) {
  auto ok = orxtest::RunProcess({kOrxinfo, "--verify", Write("ok.orx", fixture_.bytes).string()});
  EXPECT_EQ(ok.exitCode, 0) << ok.output;
  // A copy, because the intact size is needed below as the expected offset of the extra byte.
  std::vector<uint8_t> bad = fixture_.bytes;
  // Flipping a bit changes the field whatever it held. Byte 19 lies inside the field that starts
  // at 16, hence "offset 16" below.
  bad[19] ^= 1;         // total bit rate
  bad.push_back(0x42);  // a byte after the index
  const auto r = orxtest::RunProcess({kOrxinfo, "--verify", Write("bad.orx", bad).string()});
  EXPECT_EQ(r.exitCode, 1);
  // Both faults are listed in one run, so checking goes on after the first.
  EXPECT_NE(r.output.find("2 violation(s)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("offset 16: total bit rate"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("offset " + std::to_string(fixture_.bytes.size()) + ": 1 bytes follow the index"),
            std::string::npos)
      << r.output;
}

TEST_F(Orxinfo, UsageAndFileErrors) {
  EXPECT_EQ(orxtest::RunProcess({kOrxinfo}).exitCode, 2);
  EXPECT_EQ(orxtest::RunProcess({kOrxinfo, "--bogus", "x"}).exitCode, 2);
  const auto missing = orxtest::RunProcess({kOrxinfo, "--verify", (dir_ / "missing.orx").string()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.output.find("missing.orx"), std::string::npos);
  EXPECT_EQ(orxtest::RunProcess({kOrxinfo, "--verify", dir_.string()}).exitCode, 2);  // a folder
  // This file opens but its content is bad, so the status is 1, not the 2 of usage and file
  // errors.
  const auto garbage = orxtest::RunProcess({kOrxinfo, Write("text.orx", {'h', 'e', 'l', 'l', 'o'}).string()});
  EXPECT_EQ(garbage.exitCode, 1);
  EXPECT_NE(garbage.output.find("too short"), std::string::npos) << garbage.output;
}

// The fixture's payloads are not real H.264 or Vorbis: the export must fail with a reason,
// not write a broken file silently.
TEST_F(Orxinfo, ExportRefusesStreamsItCannotCarry) {
  const fs::path out = dir_ / "out.mkv";
  const auto r = orxtest::RunProcess({kOrxinfo, "--export", out.string(), Write("ok.orx", fixture_.bytes).string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("Vorbis headers"), std::string::npos) << r.output;
  // A refused export must leave no partial output behind.
  EXPECT_FALSE(fs::exists(out));
}
