// orx-transcode run as many processes at once on one output folder and one program folder
// (one task list, one task log), as users do with `&`, GNU parallel or job arrays: outputs
// are claimed (distinct names, nothing foreign touched), list saves are merged, running
// tasks are claimed (split between runs, free again after a SIGKILL), log blocks stay
// whole. One harness starts the processes of a case together and waits for all of them,
// killing any that outlives the deadline.
#include "tests/tools/orx-transcode/EndToEndHarness.h"

#include "transcoder/tasks/TaskListFile.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

extern char** environ;

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// A generous bound for a handful of 2-second clips on a loaded machine.
constexpr std::chrono::seconds kDeadline{240};

struct Finished {
  int exitCode = -1;  // -1: killed (by the test, or at the deadline)
  std::string output;
};

class Concurrency : public OrxTranscodeEndToEnd {
 protected:
  struct Started {
    pid_t pid = -1;
    std::string capture;
  };

  // Starts the tool with args, its standard output and error into a file of its own.
  Started Start(const std::vector<std::string>& args) {
    Started s;
    s.capture = (log_.Path() / ("run" + std::to_string(runs_++) + ".txt")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, s.capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> argv = Command(args);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawnp(&s.pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return s;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Waits for every process; those still running at the deadline are killed and fail the test.
  std::vector<Finished> WaitAll(const std::vector<Started>& started) {
    std::vector<Finished> results(started.size());
    std::vector<bool> done(started.size(), false);
    const auto deadline = Clock::now() + kDeadline;
    for (size_t left = started.size(); left > 0;) {
      for (size_t i = 0; i < started.size(); ++i) {
        if (done[i]) continue;
        int status = 0;
        if (started[i].pid < 0 || waitpid(started[i].pid, &status, WNOHANG) == started[i].pid) {
          done[i] = true;
          --left;
          results[i].exitCode = started[i].pid >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
          results[i].output = Read(started[i].capture);
        } else if (Clock::now() > deadline) {
          ADD_FAILURE() << "process " << i << " outlived the deadline";
          kill(started[i].pid, SIGKILL);
        }
      }
      if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return results;
  }

  // Runs every command at once and waits for all of them.
  std::vector<Finished> RunTogether(const std::vector<std::vector<std::string>>& commands) {
    std::vector<Started> started;
    for (const auto& args : commands) started.push_back(Start(args));
    return WaitAll(started);
  }

  // A source under a name of the test's choosing (a link to a fixture).
  std::string Source(const std::string& name, const std::string& fixture) {
    const fs::path link = src_.Path() / name;
    fs::create_symlink(Fixture(fixture), link);
    return link.string();
  }

  // The paths a run reported as written ("完成 -> PATH (H:MM:SS)" lines).
  static std::vector<std::string> Written(const std::string& output) {
    std::vector<std::string> paths;
    static const std::regex done("完成 -> (.+) \\(\\d+:\\d\\d:\\d\\d\\)");
    for (std::sregex_iterator it(output.begin(), output.end(), done), end; it != end; ++it) paths.push_back((*it)[1]);
    return paths;
  }

  static void ExpectVerifies(const std::string& orx) {
    const orxtest::ProcessResult verify = orxtest::RunProcess({ORX_BIN_DIR "/orxinfo", "--verify", orx});
    EXPECT_EQ(0, verify.exitCode) << orx << "\n" << verify.output;
  }

  TaskList StoredList(std::vector<uint8_t>* bytes = nullptr) const {
    const std::vector<uint8_t> stored = program_.Read("OrxTranscoder.lst");
    TaskList tasks;
    TaskListLoadError error;
    EXPECT_TRUE(DecodeTaskList(stored.data(), stored.size(), tasks, &error)) << DescribeLoadError(error);
    if (bytes) *bytes = stored;
    return tasks;
  }

  // The log's lines; fails when the byte-order mark is missing or repeated.
  std::vector<std::string> LogLines() const {
    const std::vector<uint8_t> bytes = program_.Read("ORXLOG.txt");
    EXPECT_TRUE(bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE);
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    EXPECT_EQ(std::u16string::npos, text.find(u'\uFEFF')) << "a second byte-order mark";
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t crlf; (crlf = text.find(u"\r\n", start)) != std::u16string::npos; start = crlf + 2)
      lines.push_back(WideToUtf8(text.substr(start, crlf - start)));
    lines.push_back(WideToUtf8(text.substr(start)));
    return lines;
  }

  // Every block of the log is whole: a description is its ten lines in order, a result is
  // followed by its rule. Answers the number of descriptions and of successes.
  std::pair<int, int> ExpectWholeBlocks() const {
    const std::vector<std::string> lines = LogLines();
    auto starts = [&](size_t i, const char* prefix) { return i < lines.size() && lines[i].rfind(prefix, 0) == 0; };
    int descriptions = 0, successes = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (starts(i, "源文件:")) {
        ++descriptions;
        EXPECT_TRUE(starts(i + 1, "格式:")) << lines[i];
        const size_t rest = starts(i + 2, "无损转码") ? i + 3 : i + 5;
        if (rest == i + 5) {
          EXPECT_TRUE(starts(i + 2, "字幕:") && starts(i + 3, "LOGO:") && starts(i + 4, "声明:")) << lines[i];
        }
        EXPECT_TRUE(rest < lines.size() && lines[rest].empty()) << lines[i];
        EXPECT_TRUE(starts(rest + 1, "目标文件") && starts(rest + 2, "格式: ORX(")) << lines[i];
      } else if (starts(i, "转码结果:")) {
        if (starts(i, "转码结果:成功")) ++successes;
        EXPECT_TRUE(starts(i + 1, "-------")) << lines[i];
      }
    }
    return {descriptions, successes};
  }

  TempFolder src_, log_;
  int runs_ = 0;
};

// The same base name from four processes into one folder, with a user's file already
// carrying the first temporary name.
TEST_F(Concurrency, SameBaseNameGivesDistinctVerifiedOutputs) {
  const std::string planted = "notes of the user\n";
  out_.Write("film.orx.!rx", planted);
  std::vector<std::vector<std::string>> commands;
  for (const auto& [name, fixture] : std::map<std::string, std::string>{{"film.mp4", "mp4_h264_aac_1280x720.mp4"},
                                                                        {"film.avi", "avi_mpeg4_mp3_640x480.avi"},
                                                                        {"film.flv", "flv_h264_aac_640x480.flv"},
                                                                        {"film.ts", "ts_mpeg2_mp2_720x576.ts"}})
    commands.push_back({"-o", out_.Utf8(), Source(name, fixture)});
  const std::vector<Finished> runs = RunTogether(commands);

  std::set<std::string> written;
  for (const Finished& run : runs) {
    EXPECT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> paths = Written(run.output);
    ASSERT_EQ(1u, paths.size()) << run.output;
    written.insert(paths[0]);
  }
  std::set<std::string> inFolder;
  for (const auto& entry : fs::directory_iterator(out_.Path())) inFolder.insert(entry.path().string());
  const std::string plantedPath = (out_.Path() / "film.orx.!rx").string();
  EXPECT_EQ(1u, inFolder.erase(plantedPath));
  EXPECT_EQ(written, inFolder) << "every output is one a process reported, and nothing else is left";
  EXPECT_EQ(4u, written.size());
  EXPECT_EQ(0u, written.count((out_.Path() / "film.orx").string()));  // its temporary was the user's
  for (const std::string& orx : written) ExpectVerifies(orx);
  EXPECT_EQ(planted, Read(plantedPath));
  EXPECT_EQ(std::make_pair(4, 4), ExpectWholeBlocks());
}

// Two --queue at once keep both sets of tasks; then two --list at once share them out.
TEST_F(Concurrency, QueuesMergeAndListRunsSplitTheTasks) {
  std::vector<std::string> first = {"--queue"}, second = {"--queue"};
  const char* fixtures[] = {"avi_mpeg4_mp3_640x480.avi", "flv_h264_aac_640x480.flv"};
  for (int i = 0; i < 4; ++i) {
    first.push_back(Source("a" + std::to_string(i) + ".avi", fixtures[i % 2]));
    second.push_back(Source("b" + std::to_string(i) + ".flv", fixtures[(i + 1) % 2]));
  }
  for (const Finished& run : RunTogether({first, second})) EXPECT_EQ(0, run.exitCode) << run.output;
  std::vector<uint8_t> bytes;
  TaskList queued = StoredList(&bytes);
  ASSERT_EQ(8u, queued.size());
  EXPECT_EQ(bytes, EncodeTaskList(queued)) << "the list keeps its byte layout";

  const std::vector<Finished> runs = RunTogether({{"--list"}, {"--list"}});
  std::vector<std::string> written;
  for (const Finished& run : runs) {
    EXPECT_EQ(0, run.exitCode) << run.output;
    for (const std::string& path : Written(run.output)) written.push_back(path);
  }
  EXPECT_EQ(8u, written.size()) << runs[0].output << runs[1].output;
  EXPECT_EQ(8u, std::set<std::string>(written.begin(), written.end()).size()) << "a task ran twice";
  for (const std::string& orx : written) {
    EXPECT_EQ(std::string::npos, orx.find("(1)")) << orx << ": a second run of its task";
    ExpectVerifies(orx);
  }
  const TaskList done = StoredList(&bytes);
  ASSERT_EQ(8u, done.size());
  EXPECT_EQ(bytes, EncodeTaskList(done)) << "merged saves keep the byte layout";
  for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(TaskDone, done[i].state) << WideToUtf8(done[i].srcPath);
  EXPECT_EQ(std::make_pair(8, 8), ExpectWholeBlocks());
}

// A --list killed in the middle of its task leaves the task to the next run at once. Its
// worker notices that its parent is gone, stops and removes the temporary it created; the
// next run then takes the name (a temporary still there would only move it to "long(1)").
TEST_F(Concurrency, KilledListRunLeavesItsTaskClaimable) {
  const std::string source = Source("long.m2ts", "m2ts_h264_ac3_1920x1080.m2ts");
  ASSERT_EQ(0, Run({"--queue", source}).exitCode);
  Started killed = Start({"--list"});
  const fs::path temporary = src_.Path() / "long.orx.!rx";
  const auto deadline = Clock::now() + kDeadline;
  while (!fs::exists(temporary) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(fs::exists(temporary)) << Read(killed.capture);
  kill(killed.pid, SIGKILL);
  ASSERT_EQ(-1, WaitAll({killed})[0].exitCode);
  const auto cleaned = Clock::now() + kDeadline;
  while (fs::exists(temporary) && Clock::now() < cleaned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(temporary)) << "the orphaned worker left its temporary";

  const std::vector<Finished> next = RunTogether({{"--list"}});
  EXPECT_EQ(0, next[0].exitCode) << next[0].output;
  const std::vector<std::string> written = Written(next[0].output);
  ASSERT_EQ(1u, written.size()) << next[0].output;
  EXPECT_EQ((src_.Path() / "long.orx").string(), written[0]);
  ExpectVerifies(written[0]);
  const TaskList done = StoredList();
  ASSERT_EQ(1u, done.size());
  EXPECT_EQ(TaskDone, done[0].state);
}

// A source name of 255 bytes: its output name is 255 bytes too, its temporary is shortened.
TEST_F(Concurrency, LongestNamesConvert) {
  const std::string stem(251, 'x');  // + ".avi" = 255 bytes
  const std::string source = Source(stem + ".avi", "avi_mpeg4_mp3_640x480.avi");
  const std::vector<Finished> runs = RunTogether({{"-o", out_.Utf8(), source}, {"-o", out_.Utf8(), source}});
  std::set<std::string> written;
  for (const Finished& run : runs) {
    EXPECT_EQ(0, run.exitCode) << run.output;
    for (const std::string& path : Written(run.output)) written.insert(fs::path(path).filename().string());
  }
  // The second name keeps "(1).orx" within 255 bytes by cutting the stem.
  const std::set<std::string> expected = {stem + ".orx", std::string(248, 'x') + "(1).orx"};
  EXPECT_EQ(expected, written);
  for (const std::string& name : written) ExpectVerifies((out_.Path() / name).string());
}

}  // namespace
