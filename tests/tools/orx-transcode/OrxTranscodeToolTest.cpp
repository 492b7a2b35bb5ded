// orx-transcode as a process: its command line, the JSON lines of --probe on the
// generated clips and on broken files, and --queue against its own program folder.
#include "tests/support/TempFolder.h"
#include "transcoder/tasks/TaskListFile.h"

#include "platform/kernel/WString.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
extern char** environ;

namespace {

struct RunResult {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string err;
};

// Runs program with args (and extra environment entries), collecting its output.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
  TempFolder capture;
  const std::string out = capture.Utf8() + "/out", err = capture.Utf8() + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings(env);
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  RunResult result;
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::istringstream lines(
      std::string(reinterpret_cast<const char*>(capture.Read("out").data()), capture.Read("out").size()));
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  const std::vector<uint8_t> e = capture.Read("err");
  result.err.assign(e.begin(), e.end());
  return result;
}

const std::string kTool = ORX_BIN_DIR "/orx-transcode";
std::string Fixture(const std::string& name) { return ORX_FIXTURES_DIR "/" + name; }

// The tool reads the settings store; every test gets an empty one.
class OrxTranscodeToolTest : public ::testing::Test {
 protected:
  RunResult Tool(const std::vector<std::string>& args, const std::string& program = kTool) {
    return RunProgram(program, args, {"XDG_CONFIG_HOME=" + config_.Utf8()});
  }
  TempFolder config_;
};

bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

TEST_F(OrxTranscodeToolTest, CommandLine) {
  const RunResult help = Tool({"--help"});
  EXPECT_EQ(0, help.status);
  ASSERT_GT(help.lines.size(), 3u);
  EXPECT_TRUE(Has(help.lines[0], "[OPTIONS] PATH..."));
  EXPECT_TRUE(Has(help.lines[2], "--probe"));
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{},
                                                {"--probe"},
                                                {"--frobnicate", "x"},
                                                {"--probe", "--queue", "x"},
                                                {"--speed", "11", "x.mkv"}}) {
    const RunResult r = Tool(wrong);
    EXPECT_EQ(2, r.status) << (wrong.empty() ? "" : wrong[0]);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_TRUE(Has(r.err, "Usage"));
  }
}

// One line per source, keys in record order; the Matroska clip with its two titled audio
// tracks and its subtitle track, and a clip below 480 lines failing with its text.
TEST_F(OrxTranscodeToolTest, ProbeLines) {
  const RunResult r = Tool({"--probe", Fixture("mkv_mpeg4_2audio_srt_720x576.mkv"), Fixture("rm_rv10_ac3_352x288.rm")});
  EXPECT_EQ(1, r.status);  // one source failed
  ASSERT_EQ(2u, r.lines.size());
  const std::string& mkv = r.lines[0];
  EXPECT_EQ(0u, mkv.find("{\"srcPath\":\"" + Fixture("mkv_mpeg4_2audio_srt_720x576.mkv") + "\",\"state\":1,"));
  for (const char* part :
       {"\"srcFormat\":\"Matroska\"", "\"srcVideoCodec\":\"MPEG-4 Visual\"", "\"srcWidth\":720", "\"srcHeight\":576",
        "\"maxQualityLevel\":0", "\"losslessMode\":0", "\"videoEncoder\":1",
        "\"videoParams\":{\"width\":720,\"height\":576,\"bitrateKbps\":800,\"qualityLevel\":0,\"speed\":5,"
        "\"keyFrameInterval\":15,",
        "\"audioStreams\":[{\"streamId\":2,\"name\":\"国语\",\"codec\":\"Vorbis\",\"sampleRate\":48000,",
        "{\"streamId\":3,\"name\":\"English commentary\",\"codec\":\"AC-3\",\"sampleRate\":44100,",
        "\"audioOut\":{\"streamId\":2,\"name\":\"国语\",\"codec\":\"Vorbis\",\"sampleRate\":48000,\"bitrateKbps\":48}",
        "\"audioStreamIndex\":0", "\"subtitleStreams\":[{\"streamId\":4,\"name\":\"中文字幕\",\"codec\":\"UTF-8\"}]",
        "\"subtitleStreamIndex\":0", "\"flags\":2", "\"formatKind\":3,\"videoCodecKind\":2}"})
    EXPECT_TRUE(Has(mkv, part)) << part;
  const std::string& rm = r.lines[1];
  for (const char* part : {"\"state\":6", "\"errorText\":\"源文件不够清晰\"", "\"srcFormat\":\"RealMedia\"",
                           "\"formatKind\":1", "\"videoCodecKind\":11", "\"maxQualityLevel\":-1"})
    EXPECT_TRUE(Has(rm, part)) << part;
}

// A folder contributes its files with the seven extensions; files that are no media, or
// are empty, fail cleanly; an odd name comes out escaped on its line.
TEST_F(OrxTranscodeToolTest, ProbeFolderAndBadSources) {
  TempFolder folder;
  fs::copy_file(Fixture("m2ts_h264_ac3_1920x1080.m2ts"), folder.Path() / "a.ts");
  folder.Write("empty.mp4", "");
  folder.Write("notes \"1\"\\.avi", "not a film\n");
  folder.Write("skip.txt", "x");
  const RunResult r = Tool({"--probe", folder.Utf8()});
  EXPECT_EQ(1, r.status);
  ASSERT_EQ(3u, r.lines.size());
  int ok = 0, unsupported = 0;
  for (const std::string& line : r.lines) {
    if (Has(line, "\"state\":1,")) {
      ++ok;
      EXPECT_TRUE(Has(line, "\"srcFormat\":\"BDAV\"")) << line;
      EXPECT_TRUE(Has(line, "\"maxQualityLevel\":2")) << line;
      EXPECT_TRUE(Has(line, "\"width\":1920,\"height\":1080,\"bitrateKbps\":2048,\"qualityLevel\":2")) << line;
      EXPECT_TRUE(Has(line, "\"formatKind\":16,\"videoCodecKind\":6}")) << line;
    } else if (Has(line, "\"errorText\":\"不支持源文件格式\"")) {
      ++unsupported;
    }
  }
  EXPECT_EQ(1, ok);
  EXPECT_EQ(2, unsupported);
  bool escaped = false;
  for (const std::string& line : r.lines) escaped |= Has(line, "notes \\\"1\\\"\\\\.avi");
  EXPECT_TRUE(escaped);
}

// Broken real-world samples: every one gives a line and the tool ends normally.
TEST_F(OrxTranscodeToolTest, ProbeBrokenSamples) {
  const std::string samples = ORX_SAMPLES_DIR;
  if (!fs::exists(samples)) GTEST_SKIP() << "no shared samples";
  std::vector<std::string> args = {"--probe"};
  for (const char* name : {"avi/xvid_mp3_640x352_tvrip_truncated.avi", "flv/flv1sorenson_mp3_320x240_truncated.flv",
                           "mkv/h264_declares600s_truncated.mkv", "ts/bdav192_h264_ac3_panasonic_truncated.m2ts",
                           "wmv/wmv1_wmav2_3video_streams_truncated.wmv", "ts/mpeg2_mp3_720x576_truncated.ts"})
    args.push_back(samples + "/" + name);
  const RunResult r = Tool(args);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
  EXPECT_EQ(args.size() - 1, r.lines.size());
}

// --queue writes the list into the folder the tool lives in, skipping sources already
// listed; the GUI's loader reads it back.
TEST_F(OrxTranscodeToolTest, QueueIntoTheProgramFolder) {
  TempFolder program;
  fs::copy_file(kTool, program.Path() / "orx-transcode");
  fs::create_symlink(ORX_BIN_DIR "/liborxplatform.so", program.Path() / "liborxplatform.so");
  fs::create_symlink(ORX_BIN_DIR "/KelpMediaInfo.so", program.Path() / "KelpMediaInfo.so");
  const std::string tool = (program.Path() / "orx-transcode").string();

  RunResult r = Tool({"--queue", Fixture("mp4_h264_aac_1280x720.mp4"), Fixture("ts_mpeg2_mp2_720x576.ts")}, tool);
  ASSERT_EQ(0, r.status) << r.err;
  r = Tool({"--queue", Fixture("ts_mpeg2_mp2_720x576.ts"), Fixture("avi_mpeg4_mp3_640x480.avi")}, tool);
  ASSERT_EQ(0, r.status) << r.err;

  TaskList list;
  ASSERT_TRUE(LoadTaskList(program.Wide(), list));
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ(Utf8ToWide(Fixture("mp4_h264_aac_1280x720.mp4")), list[0].srcPath);
  EXPECT_EQ(Utf8ToWide(Fixture("mp4_h264_aac_1280x720.orx")), list[0].dstPath);
  EXPECT_EQ(LosslessPossible, list[0].losslessMode);
  EXPECT_EQ(Utf8ToWide(Fixture("avi_mpeg4_mp3_640x480.avi")), list[2].srcPath);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(TaskNew, list[i].state);
  for (const auto& entry : fs::directory_iterator(program.Path()))  // no temporary left behind
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
}

// A list the tool cannot read whole (another version text, a record cut short) is not
// replaced by the new tasks alone: the tool fails, says which record at which byte offset
// and why, and leaves the file as it was.
TEST_F(OrxTranscodeToolTest, QueueLeavesAnUnreadableListAlone) {
  TempFolder program;
  fs::copy_file(kTool, program.Path() / "orx-transcode");
  fs::create_symlink(ORX_BIN_DIR "/liborxplatform.so", program.Path() / "liborxplatform.so");
  fs::create_symlink(ORX_BIN_DIR "/KelpMediaInfo.so", program.Path() / "KelpMediaInfo.so");
  const fs::path listFile = program.Path() / "OrxTranscoder.lst";

  std::vector<uint8_t> otherVersion = EncodeTaskList(TaskList());
  otherVersion[0] ^= 1;  // the first character of the version text
  TaskList two;
  for (int i = 0; i < 2; ++i) {
    auto task = std::make_unique<DSTranscodeConfig>();
    task->srcPath = u"/videos/film.mkv";
    two.Append(std::move(task));
  }
  std::vector<uint8_t> cut = EncodeTaskList(two);
  cut.resize(cut.size() - 5);  // inside the second record's last fields
  TaskList readable;
  TaskListLoadError where;
  ASSERT_FALSE(DecodeTaskList(cut.data(), cut.size(), readable, &where));
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string says;
  } cases[] = {
      {"other version", otherVersion, "(byte offset 0: the version text is \"000.000.000.002\""},
      {"cut record", cut,
       "(record index 1 of 2, byte offset " + std::to_string(where.offset) +
           ": the file ends inside the record's paths, error text, format and duration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(listFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    const RunResult r =
        Tool({"--queue", Fixture("ts_mpeg2_mp2_720x576.ts")}, (program.Path() / "orx-transcode").string());
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("left unchanged")) << r.err;
    std::ifstream in(listFile, std::ios::binary);
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
}

// Quiet by default; -v puts the diagnostics (here: why the list could not be read) on
// standard error, each line with time, thread and severity.
TEST_F(OrxTranscodeToolTest, VerboseWritesDiagnosticsToStandardError) {
  TempFolder program;
  fs::copy_file(kTool, program.Path() / "orx-transcode");
  fs::create_symlink(ORX_BIN_DIR "/liborxplatform.so", program.Path() / "liborxplatform.so");
  fs::create_symlink(ORX_BIN_DIR "/KelpMediaInfo.so", program.Path() / "KelpMediaInfo.so");
  program.Write("OrxTranscoder.lst", std::string("short"));
  const std::string tool = (program.Path() / "orx-transcode").string();
  const RunResult quiet = Tool({"--queue", Fixture("ts_mpeg2_mp2_720x576.ts")}, tool);
  EXPECT_EQ(std::string::npos, quiet.err.find("warning:")) << quiet.err;
  const RunResult verbose = Tool({"-v", "--queue", Fixture("ts_mpeg2_mp2_720x576.ts")}, tool);
  EXPECT_EQ(1, verbose.status);
  EXPECT_NE(std::string::npos, verbose.err.find("] warning: task list " + program.Utf8() +
                                                "/OrxTranscoder.lst: byte offset 4: the file ends inside the "
                                                "version text"))
      << verbose.err;
}

}  // namespace
