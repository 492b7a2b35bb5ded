#include "tools/orx-transcode/JsonProgressView.h"

#include "tools/orx-transcode/JsonBuilder.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kUnknown = NAN;  // written as null

// What a progress line knows of task at percent, as ConsoleView measures it.
ProgressSample Measure(const DSTranscodeConfig& task, int32_t percent, double elapsedSec, TaskTranscoder* transcoder) {
  ProgressSample p;
  p.percent = percent;
  p.elapsedSec = elapsedSec;
  p.durationSec = task.durationSec;
  p.mediaSec = task.durationSec * percent / 100.0;
  TranscodeProgress fine;
  if (transcoder && transcoder->GetProgress(fine)) {
    if (fine.mediaTime > 0) p.mediaSec = fine.mediaTime / 1e7;
    p.frameRate = fine.frameRate;
  }
  return p;
}

}  // namespace

JsonProgressView::JsonProgressView(FILE* out, int tasksToRun) : out_(out), total_(tasksToRun) {}

JsonProgressView::TaskLine& JsonProgressView::LineOf(const DSTranscodeConfig& task) {
  auto [it, added] = lines_.try_emplace(&task);
  if (added) {
    it->second.index = int(lines_.size());
    it->second.clock.start();
  }
  return it->second;
}

TaskTranscoder* JsonProgressView::TranscoderOf(const DSTranscodeConfig& task) const {
  for (const TaskScheduler* scheduler : schedulers_)
    if (scheduler->CurrentTask() == &task) return scheduler->CurrentTranscoder();
  return nullptr;
}

void JsonProgressView::WriteLine(const DSTranscodeConfig& task, const TaskLine& line, const char* state,
                                 const ProgressSample* p) {
  const bool moving = p && p->elapsedSec > 0 && p->mediaSec > 0;
  const double speed = moving ? p->mediaSec / p->elapsedSec : kUnknown;
  const double fps = moving && p->frameRate > 0 ? p->mediaSec * p->frameRate / p->elapsedSec : kUnknown;
  const double eta = moving && p->durationSec > p->mediaSec ? (p->durationSec - p->mediaSec) / speed : kUnknown;
  JsonBuilder j;
  j.Open('{');
  j.Key("task").Int(line.index);
  j.Key("tasks").Int(total_);
  j.Key("source").Str(task.srcPath);
  j.Key("state").Str(Utf8ToWide(state));
  if (p)
    j.Key("percent").Int(p->percent);
  else
    j.Key("percent").Int(task.state == TaskDone ? 100 : std::max(line.lastPercent, 0));
  j.Key("fps").Num(fps, 1);
  j.Key("speed").Num(speed, 2);
  j.Key("eta").Num(std::round(eta), 0);
  j.Key("elapsed").Num(line.clock.elapsed() / 1000.0, 1);
  j.Key("output").Str(task.dstPath);
  if (task.state == TaskFailed)
    j.Key("reason").Str(task.errorText);
  else
    j.Key("reason").Null();
  j.Close('}');
  std::fprintf(out_, "%s\n", j.Text().c_str());
  std::fflush(out_);
}

void JsonProgressView::ShowProgress(const DSTranscodeConfig& task, int32_t percent) {
  TaskLine& line = LineOf(task);
  if (percent == line.lastPercent) return;
  const ProgressSample sample = Measure(task, percent, line.clock.elapsed() / 1000.0, TranscoderOf(task));
  WriteLine(task, line, "running", &sample);
  line.lastPercent = percent;
}

void JsonProgressView::Finish(const DSTranscodeConfig& task, const char* state) {
  TaskLine& line = LineOf(task);
  if (line.finished) return;  // a failed probe refreshes the row twice
  WriteLine(task, line, state, nullptr);
  line.finished = true;
}

void JsonProgressView::RefreshRow(const DSTranscodeConfig& task) {
  if (task.state == TaskDone)
    Finish(task, "done");
  else if (task.state == TaskFailed)
    Finish(task, "failed");
}

void JsonProgressView::SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) {
  if (text.empty()) Finish(task, "stopped");  // only a stop clears the status
}

void JsonProgressView::SaveTaskList() {
  if (save_) save_();
}

void JsonProgressView::ShutdownCheck() {
  if (runEnded_) runEnded_();
}
