#include "tools/orx-transcode/ConsoleView.h"

#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

namespace {

constexpr const char* kClearLine = "\r\x1b[K";

std::string Clock(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace

std::string ProgressText(const ProgressSample& p) {
  char text[160];
  int n = std::snprintf(text, sizeof text, "%3d%%", p.percent);
  if (p.elapsedSec > 0 && p.mediaSec > 0) {
    const double speed = p.mediaSec / p.elapsedSec;
    if (p.frameRate > 0)
      n += std::snprintf(text + n, sizeof text - n, "  %.1f fps", p.mediaSec * p.frameRate / p.elapsedSec);
    n += std::snprintf(text + n, sizeof text - n, "  %.2fx", speed);
    if (p.durationSec > p.mediaSec)
      std::snprintf(text + n, sizeof text - n, "  ETA %s", Clock((p.durationSec - p.mediaSec) / speed).c_str());
  }
  return text;
}

ConsoleView::ConsoleView(FILE* out, bool terminal, int tasksToRun)
    : out_(out), terminal_(terminal), total_(tasksToRun) {}

std::string ConsoleView::Prefix() const {
  char number[32];
  std::snprintf(number, sizeof number, "[%d/%d] ", index_, total_);
  return number + WideToNative(PathFileName(task_->srcPath));
}

void ConsoleView::Begin(const DSTranscodeConfig& task) {
  if (task_ == &task) return;
  task_ = &task;
  ++index_;
  lastPercent_ = -1;
  resultShown_ = false;
  clock_.start();
}

ProgressSample ConsoleView::Sample(const DSTranscodeConfig& task, int32_t percent) const {
  ProgressSample p;
  p.percent = percent;
  p.elapsedSec = clock_.elapsed() / 1000.0;
  p.durationSec = task.durationSec;
  p.mediaSec = task.durationSec * percent / 100.0;
  TranscodeProgress fine;
  TaskTranscoder* transcoder = scheduler_ ? scheduler_->CurrentTranscoder() : nullptr;
  if (transcoder && transcoder->GetProgress(fine)) {
    if (fine.mediaTime > 0) p.mediaSec = fine.mediaTime / 1e7;
    p.frameRate = fine.frameRate;
  }
  return p;
}

void ConsoleView::ShowProgress(const DSTranscodeConfig& task, int32_t percent) {
  Begin(task);
  const std::string line = Prefix() + "  " + ProgressText(Sample(task, percent));
  if (terminal_) {
    std::fprintf(out_, "%s%s", kClearLine, line.c_str());
    lineOpen_ = true;
  } else if (percent != lastPercent_) {
    std::fprintf(out_, "%s\n", line.c_str());
  }
  lastPercent_ = percent;
  std::fflush(out_);
}

void ConsoleView::Finish(const DSTranscodeConfig& task, const std::string& result) {
  Begin(task);
  if (resultShown_) return;  // a failed probe refreshes the row twice
  std::fprintf(out_, "%s%s  %s\n", lineOpen_ ? kClearLine : "", Prefix().c_str(), result.c_str());
  std::fflush(out_);
  lineOpen_ = false;
  resultShown_ = true;
}

void ConsoleView::RefreshRow(const DSTranscodeConfig& task) {
  if (task.state == TaskDone) {
    Finish(task, WideToUtf8(StateText(TaskDone)) + " -> " + WideToNative(task.dstPath) + " (" +
                     Clock(clock_.elapsed() / 1000.0) + ")");
  } else if (task.state == TaskFailed) {
    Finish(task, WideToUtf8(StateText(TaskFailed)) + ": " + WideToUtf8(task.errorText));
  }
}

void ConsoleView::SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) {
  if (text.empty()) Finish(task, "停止");  // only a stop clears the status
}

void ConsoleView::SaveTaskList() {
  if (save_) save_();
}

void ConsoleView::ShutdownCheck() {
  if (runEnded_) runEnded_();
}
