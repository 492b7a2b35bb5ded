/*
 * Turns the scheduler's row calls into progress and end events for the derived view, keeping one
 * entry per task. The first call that names a task creates its entry, which fixes its number and
 * starts its clock. Row refreshes and cleared statuses both lead into End, which passes on a
 * task's first end and drops later ones along with any later progress.
 */
#include "tools/orx-transcode/HeadlessView.h"

HeadlessView::Entry& HeadlessView::EntryOf(const DSTranscodeConfig& task) {
  // The key is the task's address, so a task must not move during the run. The size already counts
  // the new entry, so the first task gets 1.
  auto [it, added] = entries_.try_emplace(&task);
  if (added) {
    it->second.line.index = int(entries_.size());
    it->second.line.clock.start();
  }
  return it->second;
}

TaskTranscoder* HeadlessView::TranscoderOf(const DSTranscodeConfig& task) const {
  for (const TaskScheduler* scheduler : schedulers_)
    if (scheduler->CurrentTask() == &task) return scheduler->CurrentTranscoder();
  return nullptr;
}

ProgressSample HeadlessView::Sample(const DSTranscodeConfig& task, const TaskLine& line, int32_t percent) const {
  ProgressSample p;
  p.percent = percent;
  p.elapsedSec = line.clock.elapsed() / 1000.0;
  p.durationSec = task.durationSec;
  // Estimate from the percent: 42 percent of 200 s gives 84 s.
  p.mediaSec = task.durationSec * percent / 100.0;
  TranscodeProgress fine;
  TaskTranscoder* transcoder = TranscoderOf(task);
  if (transcoder && transcoder->GetProgress(fine)) {
    // Ten million units make a second: 25000000 becomes 2.5 s.
    if (fine.mediaTime > 0) p.mediaSec = fine.mediaTime / 1e7;
    p.frameRate = fine.frameRate;
  }
  return p;
}

void HeadlessView::ShowProgress(const DSTranscodeConfig& task, int32_t percent) {
  Entry& entry = EntryOf(task);
  if (entry.ended) return;
  Progress(task, entry.line, percent);
  // Stored after the call, so Progress can still compare with the percent shown before.
  entry.line.lastPercent = percent;
}

void HeadlessView::End(const DSTranscodeConfig& task, TaskEnd end) {
  Entry& entry = EntryOf(task);
  if (entry.ended) return;  // a failed probe refreshes the row twice
  entry.ended = true;
  ++ends_[static_cast<int>(end)];
  Ended(task, entry.line, end);
}

void HeadlessView::RefreshRow(const DSTranscodeConfig& task) {
  if (task.state == TaskDone)
    End(task, TaskEnd::Done);
  else if (task.state == TaskFailed)
    End(task, TaskEnd::Failed);
}

void HeadlessView::SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) {
  if (text.empty()) End(task, TaskEnd::Stopped);  // only a stop clears the status
}

void HeadlessView::SaveTaskList() {
  if (save_) save_();
}

void HeadlessView::ShutdownCheck() {
  if (runEnded_) runEnded_();
}
