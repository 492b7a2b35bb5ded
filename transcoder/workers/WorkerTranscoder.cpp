#include "transcoder/workers/WorkerTranscoder.h"

#include "transcoder/workers/EmergencyCleanup.h"

#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr const char16_t* kUnknownError = u"未知错误";

// How long a worker may take to answer. Building a graph opens and probes the source
// (slow disks, network folders), and the first answer waits for the worker to load its
// libraries (as many as a graph, from a program folder on any disk); stopping waits for
// the graph's threads; everything else only reads the state of a running graph.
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

WorkerTranscoder::WorkerTranscoder(const DSTranscodeConfig& task, WorkerLaunch launch, SpareWorkers* spares)
    : task_(task), launch_(std::move(launch)), spares_(spares) {}

WorkerTranscoder::~WorkerTranscoder() { EndWorker(); }

bool WorkerTranscoder::Start() {
  std::optional<SpawnedWorker> worker = spares_ ? spares_->Take() : std::nullopt;
  if (!worker) worker = SpawnWorker(launch_);
  if (!worker) return false;
  pid_ = worker->pid;
  socket_ = worker->socket;
  cleanupSlot_ = worker->cleanupSlot;
  channel_ = std::make_unique<WorkerChannel>(socket_);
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
  if (!Start()) {
    task_.state = TaskFailed;
    task_.errorText = std::u16string(kUnknownError) + u"（无法启动工作进程）";
    return false;
  }
  if (!Call(EncodeTaskRequest(task_, launch_.threads), kPrepareTimeoutMs)) return false;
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

TranscoderFactory WorkerTranscoderFactory(WorkerLaunch launch, SpareWorkers* spares) {
  return [launch, spares](const DSTranscodeConfig& task) -> std::unique_ptr<TaskTranscoder> {
    return std::make_unique<WorkerTranscoder>(task, launch, spares);
  };
}

std::function<TranscoderFactory(int threads)> WorkerFactoryForThreads(const std::string& executable, bool verbose) {
  return [executable, verbose](int threads) {
    return WorkerTranscoderFactory(WorkerLaunch{executable, threads, verbose});
  };
}
