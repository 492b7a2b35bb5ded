// orx-transcode --jobs end to end: tasks run at once, each in a worker process of its own.
// Observed from outside, as a user would: the worker processes the tool starts, the files
// in the output folder, the lines printed, the task log, the saved list and the exit status.
// Workers are killed, the tool interrupted and a source cut while the tasks run, so the
// sources are clips long enough to be caught running (10 s of 720p, made once for the
// suite; the cut source makes its own).
#include "tests/tools/orx-transcode/EndToEndHarness.h"

#include "transcoder/tasks/TaskListFile.h"

#include "platform/kernel/WString.h"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// Waits until done() holds, at most `seconds`; answers whether it held.
bool WaitUntil(const std::function<bool()>& done, int seconds = 120) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The text of a file; empty when it cannot be read (a /proc file of a process that has
// just ended fails to read).
std::string ReadText(const fs::path& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

// The live child processes of pid.
std::set<pid_t> Children(pid_t pid) {
  std::set<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadText(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent) == 2 && parent == pid && state != 'Z')
      children.insert(std::stoi(name));
  }
  return children;
}

// The child of pid that has file open, or 0.
pid_t ChildWriting(pid_t pid, const fs::path& file) {
  for (pid_t child : Children(pid)) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", error))
      if (fs::read_symlink(fd.path(), error) == file) return child;
  }
  return 0;
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// The live worker processes of the tool at path (whoever their parent is now): a worker
// orphaned by its run still shows here.
std::set<pid_t> WorkersOf(const std::string& tool) {
  std::set<pid_t> workers;
  const std::string command = tool + '\0' + "--worker";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadText(entry.path() / "cmdline").rfind(command, 0) == 0) workers.insert(std::stoi(name));
  }
  return workers;
}

class OrxTranscodeJobs : public OrxTranscodeEndToEnd {
 protected:
  static void SetUpTestSuite() {
    clips_ = new TempFolder;
    const orxtest::ProcessResult made =
        orxtest::RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error",
                             "-f",     "lavfi",    "-i",        "testsrc2=size=1280x720:rate=25:duration=10",
                             "-f",     "lavfi",    "-i",        "sine=frequency=440:sample_rate=48000:duration=10",
                             "-c:v",   "libx264",  "-preset",   "ultrafast",
                             "-c:a",   "aac",      "-shortest", (clips_->Path() / "long.mp4").string()});
    ASSERT_EQ(0, made.exitCode) << made.output;
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }

  OrxTranscodeJobs() { fs::create_directory(work_); }
  ~OrxTranscodeJobs() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // A source named name (a link to the long clip) in the test's folder.
  std::string Long(const std::string& name) const {
    const fs::path link = out_.Path() / name;
    fs::create_symlink(clips_->Path() / "long.mp4", link);
    return link.string();
  }

  // Starts the tool in the background, its standard output and error in files.
  void Start(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> all = prefix;
    all.push_back(Tool());
    all.insert(all.end(), args.begin(), args.end());
    pid_ = orxtest::SpawnProcess(all, {"XDG_CONFIG_HOME=" + config_.Utf8()}, (out_.Path() / "stdout.txt").string(),
                                 (out_.Path() / "stderr.txt").string());
    ASSERT_GT(pid_, 0);
  }
  std::string Printed() const { return ReadText(out_.Path() / "stdout.txt"); }
  std::string Errors() const { return ReadText(out_.Path() / "stderr.txt"); }
  // The tool's exit status; -1 (and killed) when it does not end within the test's patience.
  int Wait(int seconds = 240) {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      status = -1;
    }
    pid_ = 0;
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path Temporary(const std::string& stem) const { return work_ / (stem + ".orx.!rx"); }
  // The tool's own workers: not the child that registers the components on a program
  // folder's first run, nor what a worker starts (LeakSanitizer's tracer at its exit).
  std::set<pid_t> WorkerChildren() const {
    std::set<pid_t> workers;
    const std::set<pid_t> all = WorkersOf(Tool());
    for (pid_t child : Children(pid_))
      if (all.count(child)) workers.insert(child);
    return workers;
  }
  bool WorkEmpty() const { return fs::is_empty(work_); }

  static TempFolder* clips_;
  const fs::path work_ = out_.Path() / "work";
  pid_t pid_ = 0;
};

TempFolder* OrxTranscodeJobs::clips_ = nullptr;

// Two jobs: both tasks' workers are seen at once, both outputs are whole, and the summary
// counts them.
TEST_F(OrxTranscodeJobs, TwoJobsRunTwoTasksAtOnce) {
  Start({"--jobs", "2", "-o", work_.string(), Long("a.mp4"), Long("b.mp4")});
  size_t most = 0;
  int status = -1;
  WaitUntil([&] {
    most = std::max(most, Children(pid_).size());
    return waitpid(pid_, &status, WNOHANG) == pid_;
  });
  pid_ = 0;
  ASSERT_TRUE(WIFEXITED(status)) << Printed();
  EXPECT_EQ(0, WEXITSTATUS(status)) << Printed() << Errors();
  EXPECT_EQ(2u, most) << "workers running at once";
  EXPECT_TRUE(Has(Printed(), "2 task(s), 2 at once")) << Printed();
  EXPECT_TRUE(Has(Printed(), "完成 2  失败 0  停止 0  用时 ")) << Printed();
  for (const char* stem : {"a", "b"})
    ExpectOutput(work_ / (std::string(stem) + ".orx"), {"h264", 1280, 720, 250, "vorbis"});
}

// A worker killed by SIGKILL fails its own task with the signal in its reason, row and log;
// its temporary file is gone; the other task's output is whole and the list is saved.
TEST_F(OrxTranscodeJobs, AKilledWorkerFailsOnlyItsTask) {
  Start({"--list", "--jobs", "2", "-o", work_.string(), Long("a.mp4"), Long("b.mp4")});
  pid_t victim = 0;
  ASSERT_TRUE(WaitUntil([&] { return (victim = ChildWriting(pid_, Temporary("a"))) != 0; })) << Printed();
  kill(victim, SIGKILL);
  EXPECT_EQ(1, Wait()) << Printed() << Errors();
  EXPECT_TRUE(Has(Printed(), "a.mp4  失败: 未知错误（工作进程被信号 9 (SIGKILL) 终止）")) << Printed();
  EXPECT_TRUE(Has(Printed(), "完成 1  失败 1  停止 0")) << Printed();
  EXPECT_TRUE(Has(Log(), "转码结果:失败, 未知错误（工作进程被信号 9 (SIGKILL) 终止）")) << Log();
  EXPECT_FALSE(fs::exists(work_ / "a.orx"));
  EXPECT_FALSE(fs::exists(Temporary("a")));
  ExpectOutput(work_ / "b.orx", {"h264", 1280, 720, 250, "vorbis"});
  TaskList saved;
  ASSERT_TRUE(LoadTaskList(Utf8ToWide(program_.Utf8()), saved));
  ASSERT_EQ(2u, saved.size());
  EXPECT_EQ(TaskFailed, saved[0].state);
  EXPECT_EQ(TaskDone, saved[1].state);
}

// Ctrl-C with three tasks running stops all three: no output or temporary file is left,
// every worker has ended, the list keeps all three waiting and the status says interrupted.
TEST_F(OrxTranscodeJobs, InterruptStopsEveryRunningTask) {
  Start({"--list", "--jobs", "3", "-o", work_.string(), Long("a.mp4"), Long("b.mp4"), Long("c.mp4")});
  std::set<pid_t> workers;
  ASSERT_TRUE(WaitUntil([&] {
    return fs::exists(Temporary("a")) && fs::exists(Temporary("b")) && fs::exists(Temporary("c"));
  })) << Printed();
  workers = Children(pid_);
  EXPECT_EQ(3u, workers.size());
  kill(pid_, SIGINT);
  EXPECT_EQ(130, Wait()) << Printed() << Errors();
  for (const char* name : {"a.mp4  停止\n", "b.mp4  停止\n", "c.mp4  停止\n", "完成 0  失败 0  停止 3"})
    EXPECT_TRUE(Has(Printed(), name)) << name << "\n" << Printed();
  EXPECT_TRUE(WorkEmpty()) << fs::directory_iterator(work_)->path();
  for (pid_t worker : workers) EXPECT_TRUE(Gone(worker)) << worker;
  TaskList saved;
  ASSERT_TRUE(LoadTaskList(Utf8ToWide(program_.Utf8()), saved));
  ASSERT_EQ(3u, saved.size());
  for (size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(TaskWaiting, saved[i].state) << i;
}

// A second SIGTERM while the first is still stopping the task ends the tool at once, and
// still leaves neither a temporary file nor a worker behind, whatever the gap between them.
TEST_F(OrxTranscodeJobs, SecondSignalLeavesNothingBehind) {
  const std::string source = Long("a.mp4");
  for (const int gapMs : {0, 1, 5, 20, 100}) {
    Start({"-o", work_.string(), source});
    pid_t worker = 0;
    ASSERT_TRUE(WaitUntil([&] { return (worker = ChildWriting(pid_, Temporary("a"))) != 0; })) << Printed();
    kill(pid_, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    kill(pid_, SIGTERM);
    EXPECT_EQ(130, Wait()) << gapMs << " ms\n" << Printed() << Errors();
    // Checked the moment the tool has ended: a worker left to clean up after it would still
    // be there, and so might its temporary file.
    EXPECT_TRUE(WorkEmpty()) << gapMs << " ms: " << fs::directory_iterator(work_)->path();
    EXPECT_TRUE(Gone(worker)) << gapMs << " ms";
  }
}

// --jobs auto under an affinity of two CPUs runs one task at a time with two threads.
TEST_F(OrxTranscodeJobs, AutoFollowsTheAffinity) {
  cpu_set_t allowed;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  if (cpus.size() < 2) GTEST_SKIP() << "fewer than two CPUs";
  if (orxtest::RunProcess({"taskset", "--version"}).exitCode != 0) GTEST_SKIP() << "no taskset";
  Start({"--jobs", "auto", "-o", work_.string(), Fixture("mp4_h264_aac_1280x720.mp4"),
         Fixture("flv_h264_aac_640x480.flv")},
        {"taskset", "-c", std::to_string(cpus[0]) + "," + std::to_string(cpus[1])});
  EXPECT_EQ(0, Wait()) << Printed() << Errors();
  EXPECT_TRUE(Has(Printed(), "2 task(s), 1 at once, 2 thread(s) each (2 CPUs usable)\n")) << Printed();
}

// A source cut short while its task runs (a share that went away, a download rewritten)
// fails the task with "源文件读取错误", not "未知错误": in the tool itself and in a worker
// process, on the progress line, the task log and the exit status; no output is left. The
// source is 30 s long and cut to three quarters once the run is seen: the splitter reads at
// most about 7 s ahead of the encoders (its queues hold 5 s, the encoders look ahead), so
// the reading has not passed the cut when it is made.
TEST_F(OrxTranscodeJobs, ASourceCutWhileItRunsIsAReadError) {
  const fs::path clip = out_.Path() / "clip.mp4";
  const orxtest::ProcessResult made =
      orxtest::RunProcess({"ffmpeg",    "-nostdin",   "-loglevel", "error",
                           "-f",        "lavfi",      "-i",        "testsrc2=size=640x480:rate=25:duration=30",
                           "-f",        "lavfi",      "-i",        "sine=frequency=440:sample_rate=44100:duration=30",
                           "-c:v",      "libx264",    "-preset",   "ultrafast",
                           "-b:v",      "1200k",      "-maxrate",  "1200k",
                           "-bufsize",  "1200k",      "-c:a",      "aac",
                           "-shortest", clip.string()});
  ASSERT_EQ(0, made.exitCode) << made.output;
  for (const std::vector<std::string>& jobs : {std::vector<std::string>{}, {"--jobs", "2"}}) {
    SCOPED_TRACE(jobs.empty() ? "in the tool" : "in a worker");
    const fs::path source = out_.Path() / "cut.mp4";
    fs::copy_file(clip, source, fs::copy_options::overwrite_existing);
    std::vector<std::string> args = jobs;
    args.insert(args.end(), {"--progress", "json", "-o", work_.string(), source.string()});
    Start(args);
    ASSERT_TRUE(WaitUntil([&] { return Has(Printed(), "\"state\":\"running\""); })) << Printed() << Errors();
    fs::resize_file(source, fs::file_size(source) * 3 / 4);
    EXPECT_EQ(1, Wait()) << Printed() << Errors();
    EXPECT_TRUE(Has(Printed(), "\"state\":\"failed\"")) << Printed();
    EXPECT_TRUE(Has(Printed(), "\"reason\":\"源文件读取错误\"")) << Printed();
    const std::string log = Log();
    const size_t last = log.rfind("转码结果:");
    ASSERT_NE(std::string::npos, last) << log;
    EXPECT_TRUE(Has(log.substr(last), "转码结果:失败, 源文件读取错误")) << log;
    EXPECT_TRUE(WorkEmpty()) << "a failed task left a file in the output folder";
  }
}

// A run's workers start before its tasks need them. One that is never given a task (its
// source fails probing) ends with the run: none is left once the tool has exited, and no
// file either.
TEST_F(OrxTranscodeJobs, AWorkerNeverGivenATaskEndsWithTheRun) {
  std::vector<std::string> args = {"-o", work_.string()};
  for (const char* name : {"x.mp4", "y.mp4", "z.mp4"}) {
    std::ofstream(out_.Path() / name) << "not a video";
    args.push_back((out_.Path() / name).string());
  }
  for (const std::string jobs : {"1", "3"}) {
    args.insert(args.begin(), {"--jobs", jobs});
    Start(args);
    args.erase(args.begin(), args.begin() + 2);
    EXPECT_EQ(1, Wait()) << Printed() << Errors();
    EXPECT_TRUE(Has(Printed(), "完成 0  失败 3")) << Printed();
    EXPECT_EQ(std::set<pid_t>{}, WorkersOf(Tool())) << "--jobs " << jobs;
    EXPECT_TRUE(WorkEmpty());
  }
}

// With more tasks than jobs, the next task's worker waits beside the running one. Ctrl-C
// then, or a second signal at once, leaves neither that worker nor a file behind.
TEST_F(OrxTranscodeJobs, SignalsWhileTheNextTasksWorkerWaitsLeaveNothing) {
  const std::string a = Long("a.mp4"), b = Long("b.mp4");
  for (const std::vector<int>& signals : {std::vector<int>{SIGINT}, {SIGTERM, SIGTERM}}) {
    SCOPED_TRACE(signals.size() == 1 ? "Ctrl-C" : "second signal");
    Start({"--jobs", "1", "-o", work_.string(), a, b});
    std::set<pid_t> workers;
    ASSERT_TRUE(WaitUntil([&] {
      workers = WorkerChildren();
      return fs::exists(Temporary("a")) && workers.size() == 2;
    })) << Printed();
    for (int sig : signals) kill(pid_, sig);
    EXPECT_EQ(130, Wait()) << Printed() << Errors();
    EXPECT_EQ(std::set<pid_t>{}, WorkersOf(Tool()));
    for (pid_t worker : workers) EXPECT_TRUE(Gone(worker)) << worker;
    EXPECT_TRUE(WorkEmpty()) << fs::directory_iterator(work_)->path();
  }
}

// In a batch the next task's worker is started while a task runs, and it is the one that
// runs the next task: two tasks one after the other use two workers, not three.
TEST_F(OrxTranscodeJobs, TheNextTasksWorkerIsReadyWhenATaskEnds) {
  Start({"--jobs", "1", "-o", work_.string(), Long("a.mp4"), Long("b.mp4")});
  std::set<pid_t> seen, duringA;
  pid_t runsB = 0;
  int status = -1;
  WaitUntil([&] {
    const std::set<pid_t> workers = WorkerChildren();
    seen.insert(workers.begin(), workers.end());
    if (workers.size() == 2 && fs::exists(Temporary("a"))) duringA = workers;
    if (!runsB) runsB = ChildWriting(pid_, Temporary("b"));
    return waitpid(pid_, &status, WNOHANG) == pid_;
  });
  pid_ = 0;
  ASSERT_TRUE(WIFEXITED(status)) << Printed();
  EXPECT_EQ(0, WEXITSTATUS(status)) << Printed() << Errors();
  EXPECT_EQ(2u, seen.size());
  EXPECT_TRUE(duringA.count(runsB)) << "b's worker was not among those running while a ran";
  for (const char* stem : {"a", "b"})
    ExpectOutput(work_ / (std::string(stem) + ".orx"), {"h264", 1280, 720, 250, "vorbis"});
}

}  // namespace
