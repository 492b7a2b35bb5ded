#include "transcoder/workers/WorkerTranscoder.h"

#include "transcoder/workers/EmergencyCleanup.h"

#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

constexpr const char16_t* kUnknownError = u"未知错误";

// How long a worker may take to answer. Building a graph opens and probes the source
// (slow disks, network folders), and stopping waits for the graph's threads; everything
// else only reads the state of a running graph.
constexpr int kPrepareTimeoutMs = 120000;
constexpr int kStopTimeoutMs = 30000;
constexpr int kCallTimeoutMs = 10000;
// Time a worker gets to end after "quit" (it stops what runs and deletes files) or after
// its socket closed, before it is killed.
constexpr int kQuitTimeoutMs = 30000;

std::string HowItEnded(int status) {
  char text[96];
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = sigabbrev_np(sig);
    std::snprintf(text, sizeof text, "工作进程被信号 %d (SIG%s) 终止", sig, name ? name : "?");
  } else if (WIFEXITED(status)) {
    std::snprintf(text, sizeof text, "工作进程未报告结果即退出，退出状态 %d", WEXITSTATUS(status));
  } else {
    std::snprintf(text, sizeof text, "工作进程异常结束");
  }
  return text;
}

}  // namespace

WorkerTranscoder::WorkerTranscoder(const DSTranscodeConfig& task, WorkerLaunch launch)
    : task_(task), launch_(std::move(launch)) {}

WorkerTranscoder::~WorkerTranscoder() { EndWorker(); }

bool WorkerTranscoder::Spawn() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, pair[1], STDIN_FILENO);         // the channel
  posix_spawn_file_actions_adddup2(&files, STDERR_FILENO, STDOUT_FILENO);  // keep the protocol clean
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv = {launch_.executable.data(), const_cast<char*>("--worker")};
  if (launch_.verbose) argv.push_back(const_cast<char*>("-v"));
  argv.push_back(nullptr);
  const int error = posix_spawn(&pid_, launch_.executable.c_str(), &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  close(pair[1]);
  if (error != 0) {
    close(pair[0]);
    pid_ = 0;
    Diag(DiagSeverity::Error, "worker: cannot start %s: %s", launch_.executable.c_str(), std::strerror(error));
    return false;
  }
  socket_ = pair[0];
  channel_ = std::make_unique<WorkerChannel>(socket_);
  cleanupSlot_ = RegisterForCleanup(pid_);
  return true;
}

int WorkerTranscoder::Reap(int waitMs) {
  int status = 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  UnregisterCleanup(cleanupSlot_);
  cleanupSlot_ = -1;
  pid_ = 0;
  return status;
}

void WorkerTranscoder::Lose(const std::string& how) {
  lost_ = true;
  channel_.reset();
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  task_.state = TaskFailed;
  task_.errorText = std::u16string(kUnknownError) + u"（" + Utf8ToWide(how) + u"）";
  Diag(DiagSeverity::Error, "worker for %s: %s", WideToUtf8(task_.srcPath).c_str(), how.c_str());
  // Every path here has reaped the worker: nothing writes the files any more.
  claimedFiles_.DeleteLeftovers();
}

void WorkerTranscoder::Take(const WorkerAnswer& answer) {
  task_.state = answer.state;
  task_.dstPath = answer.dstPath;
  task_.errorText = answer.errorText;
  claimed_ = answer.claimed;
  LearnClaim(claimed_);
}

void WorkerTranscoder::LearnClaim(const std::u16string& claimed) {
  // The temporary exists while the worker holds its claim, so its identity is learnt at
  // the first notice or answer that names it.
  if (claimedFiles_.claimed.empty() && claimedFiles_.Learn(claimed) && !SetCleanupClaim(cleanupSlot_, claimedFiles_))
    Diag(DiagSeverity::Warning, "worker for %s: its output is left out of the clean-up after a second signal",
         WideToUtf8(task_.srcPath).c_str());
}

std::optional<WorkerAnswer> WorkerTranscoder::Call(const std::string& request, int timeoutMs) {
  if (lost_ || !channel_) return std::nullopt;
  std::string line;
  WorkerChannel::ReadResult read = WorkerChannel::ReadResult::Closed;
  if (channel_->WriteLine(request)) read = channel_->ReadLine(line, timeoutMs);
  // Claim notices come before the answer.
  while (read == WorkerChannel::ReadResult::Line)
    if (std::optional<std::u16string> claimed = DecodeClaimNotice(line)) {
      LearnClaim(*claimed);
      read = channel_->ReadLine(line, timeoutMs);
    } else {
      break;
    }
  if (read == WorkerChannel::ReadResult::Line) {
    if (std::optional<WorkerAnswer> answer = DecodeAnswer(line)) {
      Take(*answer);
      return answer;
    }
  }
  if (read == WorkerChannel::ReadResult::TimedOut) {
    kill(pid_, SIGKILL);
    Reap(0);
    Lose("工作进程 " + std::to_string(timeoutMs / 1000) + " 秒无响应，已结束");
  } else if (read == WorkerChannel::ReadResult::Line) {
    kill(pid_, SIGKILL);
    Reap(0);
    Lose("工作进程的回答无法理解");
  } else {
    Lose(HowItEnded(Reap(kQuitTimeoutMs)));
  }
  return std::nullopt;
}

bool WorkerTranscoder::IsActive() {
  if (lost_) return true;  // until the scheduler has seen the failure
  if (!channel_) return false;
  const std::optional<WorkerAnswer> answer = Call("active", kCallTimeoutMs);
  return !answer || answer->result;
}

bool WorkerTranscoder::Prepare() {
  if (channel_ || lost_) return false;
  if (!Spawn()) {
    task_.state = TaskFailed;
    task_.errorText = std::u16string(kUnknownError) + u"（无法启动工作进程）";
    return false;
  }
  if (!Call(EncodeTaskRequest(task_, launch_.threads), kCallTimeoutMs)) return false;
  const std::optional<WorkerAnswer> answer = Call("prepare", kPrepareTimeoutMs);
  return answer && answer->result;
}

bool WorkerTranscoder::Run() {
  const std::optional<WorkerAnswer> answer = Call("run", kCallTimeoutMs);
  return answer && answer->result;
}

bool WorkerTranscoder::Stop() {
  if (lost_) return true;  // nothing runs any more; the partial output is gone
  const std::optional<WorkerAnswer> answer = Call("stop", kStopTimeoutMs);
  return lost_ || (answer && answer->result);
}

bool WorkerTranscoder::Pause() {
  const std::optional<WorkerAnswer> answer = Call("pause", kCallTimeoutMs);
  return answer && answer->result;
}

bool WorkerTranscoder::GetStatus(int32_t& state, int32_t& percent) {
  const std::optional<WorkerAnswer> answer = Call("status", kCallTimeoutMs);
  if (lost_) {
    state = TaskFailed;
    return true;
  }
  if (!answer || !answer->result) return false;
  state = answer->state;
  percent = answer->percent;
  return true;
}

bool WorkerTranscoder::IsStalled() {
  const std::optional<WorkerAnswer> answer = Call("stalled", kCallTimeoutMs);
  return lost_ || (answer && answer->result);
}

bool WorkerTranscoder::GetProgress(TranscodeProgress& progress) {
  const std::optional<WorkerAnswer> answer = Call("progress", kCallTimeoutMs);
  if (!answer || !answer->result) return false;
  progress = answer->progress;
  return true;
}

int WorkerTranscoder::StartPreview() {
  const std::optional<WorkerAnswer> answer = Call("preview on", kCallTimeoutMs);
  if (!answer || !answer->result || !channel_) return -1;
  const int fd = channel_->TakeFd();
  // One ring per answer; anything else passed would only be held open.
  for (int extra = channel_->TakeFd(); extra >= 0; extra = channel_->TakeFd()) close(extra);
  return fd;
}

void WorkerTranscoder::StopPreview() {
  if (!lost_ && channel_) Call("preview off", kCallTimeoutMs);
}

void WorkerTranscoder::EndWorker() {
  if (pid_ == 0) return;
  if (channel_) channel_->WriteLine("quit");
  channel_.reset();
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  Reap(kQuitTimeoutMs);
  claimedFiles_.DeleteLeftovers();  // a worker killed for taking too long to quit
}

TranscoderFactory WorkerTranscoderFactory(WorkerLaunch launch) {
  return [launch](const DSTranscodeConfig& task) -> std::unique_ptr<TaskTranscoder> {
    return std::make_unique<WorkerTranscoder>(task, launch);
  };
}

std::function<TranscoderFactory(int threads)> WorkerFactoryForThreads(const std::string& executable, bool verbose) {
  return [executable, verbose](int threads) {
    return WorkerTranscoderFactory(WorkerLaunch{executable, threads, verbose});
  };
}
