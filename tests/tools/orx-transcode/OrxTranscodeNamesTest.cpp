// orx-transcode on what the user names and what the program folder lacks: a source that is
// missing, a dangling link or a loop of links fails as unreadable (not as an unknown
// format), a file whose name is not UTF-8 converts under its own bytes, a folder without
// video files says so and fails the run, and a program folder without a required component
// file names that file at start-up, in the task log and in the row of every task needing it.
#include "tests/tools/orx-transcode/EndToEndHarness.h"

namespace {

using namespace e2e;

TEST_F(OrxTranscodeEndToEnd, UnreadableSourcesFailAsUnreadable) {
  const fs::path folder = out_.Path();
  fs::create_symlink(folder / "nowhere.mkv", folder / "dangling.mkv");
  fs::create_symlink(folder / "loop.mkv", folder / "loop.mkv");
  const struct { const char* name; } cases[] = {{"gone.mkv"}, {"dangling.mkv"}, {"loop.mkv"}};
  std::vector<std::string> args = {"-o", out_.Utf8()};
  for (const auto& c : cases) args.push_back((folder / c.name).string());
  const orxtest::ProcessResult r = Run(args);
  EXPECT_EQ(1, r.exitCode) << r.output;
  for (const auto& c : cases) {
    EXPECT_TRUE(Has(r.output, std::string(c.name) + "  失败: 源文件读取错误\n")) << c.name << "\n" << r.output;
    EXPECT_TRUE(Has(Log(), "\r\n源文件:" + (folder / c.name).string() + "\r\n")) << c.name;
    EXPECT_FALSE(fs::exists(Output(c.name)));
  }
  EXPECT_FALSE(Has(r.output, "不支持源文件格式")) << r.output;
  EXPECT_TRUE(Has(Log(), "转码结果:失败, 源文件读取错误")) << Log();
}

// "caf\xe9" is Latin-1, not UTF-8: named on the command line or found in a folder, the
// file converts and its output keeps the same bytes.
TEST_F(OrxTranscodeEndToEnd, ANameThatIsNotUtf8Converts) {
  const std::string name = "caf\xe9";
  const fs::path sources = out_.Path() / "in";
  fs::create_directory(sources);
  fs::copy_file(Fixture("mp4_h264_aac_1280x720.mp4"), sources / (name + ".mp4"));
  const struct {
    const char* how;
    std::string argument;
  } cases[] = {{"file", (sources / (name + ".mp4")).string()}, {"folder", sources.string()}};
  for (const auto& c : cases) {
    const fs::path output = out_.Path() / (name + ".orx");
    const orxtest::ProcessResult r = Run({"-o", out_.Utf8(), "--remux", c.argument});
    EXPECT_EQ(0, r.exitCode) << c.how << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, name + ".mp4  完成 -> " + output.string())) << c.how << "\n" << r.output;
    ExpectOutput(output, {"h264", 1280, 720, 50, "aac"});
    fs::remove(output);
    fs::remove(output.string() + ".mkv");
  }
}

TEST_F(OrxTranscodeEndToEnd, AFolderWithoutVideoFilesSaysSo) {
  const fs::path empty = out_.Path() / "empty", notes = out_.Path() / "notes";
  fs::create_directory(empty);
  fs::create_directory(notes);
  out_.Write("notes/readme.txt", "no films here\n");
  for (const fs::path& folder : {empty, notes}) {
    const orxtest::ProcessResult r = Run({"-o", out_.Utf8(), folder.string()});
    EXPECT_EQ(1, r.exitCode) << folder << "\n" << r.output;
    EXPECT_TRUE(Has(r.output, folder.string() + ": no video files to add")) << r.output;
  }
  // Beside a folder that gives a task, the task runs and the run still fails.
  fs::copy_file(Fixture("mp4_h264_aac_1280x720.mp4"), out_.Path() / "in.mp4");
  const orxtest::ProcessResult r =
      Run({"-o", (out_.Path() / "empty").string(), "--remux", empty.string(), (out_.Path() / "in.mp4").string()});
  EXPECT_EQ(1, r.exitCode) << r.output;
  EXPECT_TRUE(Has(r.output, "in.mp4  完成")) << r.output;
}

// A copy of the program folder without one required file: start-up names it (standard
// error and the task log), and each task needing it fails naming it, never "未知错误".
TEST_F(OrxTranscodeEndToEnd, AMissingComponentFileIsNamed) {
  const struct {
    const char* removed;
    std::vector<std::string> options;
    const char* source;
  } cases[] = {
      {"ORXMuxFilter.ax", {}, "mkv_mpeg4_2audio_srt_720x576.mkv"},
      {"ORXMuxFilter.ax", {"--remux"}, "mp4_h264_aac_1280x720.mp4"},
      {"Tempra.ax", {"--remux"}, "mp4_h264_aac_1280x720.mp4"},
      {"KelpPostVideoEx.ax", {}, "mkv_mpeg4_2audio_srt_720x576.mkv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.removed);
    TempFolder program, config;
    for (const auto& entry : fs::directory_iterator(program_.Path()))
      if (entry.path().filename() != c.removed)
        fs::copy(entry.path(), program.Path() / entry.path().filename(), fs::copy_options::copy_symlinks);
    std::vector<std::string> argv = {"env", "XDG_CONFIG_HOME=" + config.Utf8(),
                                     (program.Path() / "orx-transcode").string(), "-o", out_.Utf8()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(Fixture(c.source));
    const orxtest::ProcessResult r = orxtest::RunProcess(argv);
    EXPECT_EQ(1, r.exitCode) << r.output;
    const std::string missing = (program.Path() / c.removed).string();
    EXPECT_TRUE(Has(r.output, "Transcoder注册组件失败。")) << r.output;
    EXPECT_TRUE(Has(r.output, "\n" + missing + "\n")) << r.output;
    EXPECT_TRUE(Has(r.output, std::string(c.source) + "  失败: 缺少组件 " + c.removed + "\n")) << r.output;
    EXPECT_FALSE(Has(r.output, "未知错误")) << r.output;
    EXPECT_FALSE(fs::exists(Output(c.source)));

    const std::vector<uint8_t> bytes = program.Read("ORXLOG.txt");
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    const std::string log = WideToUtf8(text);
    EXPECT_TRUE(Has(log, "\r\n" + missing + "\r\n")) << log;
    EXPECT_TRUE(Has(log, std::string("转码结果:失败, 缺少组件 ") + c.removed)) << log;
  }
}

}  // namespace
