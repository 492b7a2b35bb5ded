// The end-to-end matrix of orx-transcode (CTest label e2e-matrix; runs only with
// ORX_E2E_MATRIX=1, it takes minutes): every generated clip and every shared sample. Each
// run prints its source and result, so a long matrix shows where it is.
#include "tests/tools/orx-transcode/EndToEndHarness.h"

#include <cstdio>

namespace {

using namespace e2e;

// Every generated clip and every shared sample: a clip either ends done with a verified,
// decodable output or fails with one of the documented texts and leaves nothing.
TEST_F(OrxTranscodeEndToEnd, EverySourceEndsDoneOrWithItsText) {
  if (!std::getenv("ORX_E2E_MATRIX")) GTEST_SKIP() << "set ORX_E2E_MATRIX=1 (label e2e-matrix)";
  std::vector<std::string> sources;
  for (const auto& entry : fs::directory_iterator(ORX_FIXTURES_DIR))
    if (entry.path().extension() != ".stamp") sources.push_back(entry.path().string());
  // The samples beside the source tree, or where ORX_SAMPLES_DIR says (a worktree elsewhere).
  const char* samplesEnv = std::getenv("ORX_SAMPLES_DIR");
  const fs::path samples = samplesEnv ? samplesEnv : ORX_SAMPLES_DIR;
  if (fs::exists(samples))
    for (const auto& entry : fs::recursive_directory_iterator(samples))
      if (entry.is_regular_file() && entry.path().extension() != ".tsv" && entry.path().extension() != ".md" &&
          entry.path().parent_path().filename() != "images")
        sources.push_back(entry.path().string());
  const std::vector<std::string> texts = {
      "源文件读取错误", "目标文件写入错误", "不支持的源文件格式", "不支持源文件视频格式", "不支持源文件格式",
      "源文件不够清晰", "未知错误"};
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const fs::path folder = out_.Path() / fs::path(source).parent_path().filename();
    fs::create_directories(folder);
    // A run that hangs ends after five minutes (status 124) instead of holding the matrix.
    std::vector<std::string> command = Command({"--remux", "-o", folder.string(), source});
    command.insert(command.begin(), {"timeout", "300"});
    const orxtest::ProcessResult r = orxtest::RunProcess(command);
    std::printf("%s: exit %d\n%s", source.c_str(), r.exitCode, r.output.c_str());
    const fs::path orx = folder / (fs::path(source).stem().string() + ".orx");
    if (r.exitCode == 0) {
      const orxtest::ProcessResult verify = orxtest::RunProcess({ORX_BIN_DIR "/orxinfo", "--verify", orx.string()});
      EXPECT_EQ(0, verify.exitCode) << verify.output;
      // A remux keeps the source's codecs; streams the exporter does not carry (MJPEG, PCM,
      // H.263, ...) are checked by --verify alone.
      const orxtest::ProcessResult exp =
          orxtest::RunProcess({ORX_BIN_DIR "/orxinfo", "--export", orx.string() + ".mkv", orx.string()});
      if (exp.exitCode != 0 && Has(exp.output, "no stream of this file can be exported")) continue;
      EXPECT_EQ(0, exp.exitCode) << exp.output;
      std::string log;
      const std::vector<orxtest::ProbedStream> streams = orxtest::ProbeStreams(orx.string() + ".mkv", log);
      EXPECT_FALSE(streams.empty()) << exp.output << log;
      for (const orxtest::ProbedStream& s : streams) EXPECT_GT(s.frames, 0) << log;
    } else {
      EXPECT_EQ(1, r.exitCode) << r.output;
      bool documented = false;
      for (const std::string& text : texts) documented = documented || Has(r.output, "  失败: " + text + "\n");
      EXPECT_TRUE(documented) << r.output;
      EXPECT_FALSE(fs::exists(orx));
      EXPECT_FALSE(fs::exists(orx.string() + ".!rx"));
    }
  }
}

}  // namespace
