#include "tools/orx-transcode/ConsoleView.h"

#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <algorithm>

namespace {

// Back to the start of the line, clear to the end of the screen.
constexpr const char* kClearBelow = "\r\x1b[J";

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
    : out_(out), terminal_(terminal), total_(tasksToRun) {
  wall_.start();
}

ConsoleView::TaskLine& ConsoleView::LineOf(const DSTranscodeConfig& task) {
  auto [it, added] = lines_.try_emplace(&task);
  if (added) {
    it->second.index = int(lines_.size());
    it->second.clock.start();
  }
  return it->second;
}

std::string ConsoleView::Prefix(const DSTranscodeConfig& task, const TaskLine& line) const {
  char number[32];
  std::snprintf(number, sizeof number, "[%d/%d] ", line.index, total_);
  return number + WideToNative(PathFileName(task.srcPath));
}

TaskTranscoder* ConsoleView::TranscoderOf(const DSTranscodeConfig& task) const {
  for (const TaskScheduler* scheduler : schedulers_)
    if (scheduler->CurrentTask() == &task) return scheduler->CurrentTranscoder();
  return nullptr;
}

ProgressSample ConsoleView::Sample(const DSTranscodeConfig& task, const TaskLine& line, int32_t percent) const {
  ProgressSample p;
  p.percent = percent;
  p.elapsedSec = line.clock.elapsed() / 1000.0;
  p.durationSec = task.durationSec;
  p.mediaSec = task.durationSec * percent / 100.0;
  TranscodeProgress fine;
  TaskTranscoder* transcoder = TranscoderOf(task);
  if (transcoder && transcoder->GetProgress(fine)) {
    if (fine.mediaTime > 0) p.mediaSec = fine.mediaTime / 1e7;
    p.frameRate = fine.frameRate;
  }
  return p;
}

void ConsoleView::Redraw(const std::string& resultLine) {
  std::string text;
  if (drawn_ > 1) text += "\x1b[" + std::to_string(drawn_ - 1) + "A";  // up to the block's first line
  text += kClearBelow;
  if (!resultLine.empty()) text += resultLine + "\n";
  for (size_t i = 0; i < running_.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines_[running_[i]].progress;
  }
  drawn_ = int(running_.size());
  std::fputs(text.c_str(), out_);
}

void ConsoleView::ShowProgress(const DSTranscodeConfig& task, int32_t percent) {
  TaskLine& line = LineOf(task);
  if (line.finished) return;
  const std::string text = Prefix(task, line) + "  " + ProgressText(Sample(task, line, percent));
  if (terminal_) {
    if (std::find(running_.begin(), running_.end(), &task) == running_.end()) running_.push_back(&task);
    line.progress = text;
    Redraw("");
  } else if (percent != line.lastPercent) {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  line.lastPercent = percent;
  std::fflush(out_);
}

bool ConsoleView::Finish(const DSTranscodeConfig& task, const std::string& result) {
  TaskLine& line = LineOf(task);
  if (line.finished) return false;  // a failed probe refreshes the row twice
  line.finished = true;
  const std::string text = Prefix(task, line) + "  " + result;
  if (terminal_) {
    running_.erase(std::remove(running_.begin(), running_.end(), &task), running_.end());
    Redraw(text);
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
  return true;
}

void ConsoleView::RefreshRow(const DSTranscodeConfig& task) {
  if (task.state == TaskDone) {
    const double seconds = LineOf(task).clock.elapsed() / 1000.0;
    if (Finish(task,
               WideToUtf8(StateText(TaskDone)) + " -> " + WideToNative(task.dstPath) + " (" + Clock(seconds) + ")"))
      ++done_;
  } else if (task.state == TaskFailed) {
    if (Finish(task, WideToUtf8(StateText(TaskFailed)) + ": " + WideToUtf8(task.errorText))) ++failed_;
  }
}

void ConsoleView::SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) {
  if (text.empty() && Finish(task, "停止")) ++stopped_;  // only a stop clears the status
}

std::string ConsoleView::Summary() const {
  char text[160];
  std::snprintf(text, sizeof text, "完成 %d  失败 %d  停止 %d  用时 %s", done_, failed_, stopped_,
                Clock(wall_.elapsed() / 1000.0).c_str());
  return text;
}

void ConsoleView::PrintSummary() {
  if (terminal_ && drawn_ > 0) Redraw("");  // nothing runs any more: the block is empty
  std::fprintf(out_, "%s\n", Summary().c_str());
  std::fflush(out_);
}

void ConsoleView::SaveTaskList() {
  if (save_) save_();
}

void ConsoleView::ShutdownCheck() {
  if (runEnded_) runEnded_();
}
