// SchedulerView: the window side of the scheduler. The main window implements it over its
// list control and buttons; orx-transcode implements it over the terminal.
//
// The scheduler calls it on its own thread and never while the view is being destroyed
// (the owner detaches the view first). Task references are the list's records, valid only
// for the call.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include <cstdint>
#include <string>

class TaskTranscoder;

class SchedulerView {
 public:
  // The row of task shows its record again (state text, paths, times, overlays, reason).
  virtual void RefreshRow(const DSTranscodeConfig& task) = 0;
  // The status column of task's row only.
  virtual void SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) = 0;
  // The status column shows percent as "%d%%".
  virtual void ShowProgress(const DSTranscodeConfig& task, int32_t percent) = 0;
  virtual void EnableRow(const DSTranscodeConfig& task, bool enabled) = 0;
  // The totals line (CountTasks).
  virtual void UpdateTotals() = 0;
  // The text of the start button: "开始" or "暂停".
  virtual void SetStartButtonText(const std::u16string& text) = 0;
  // A re-encoding task started: attach the preview window to transcoder and enable the
  // preview button. The transcoder stays the scheduler's; it lives until PreviewOff.
  virtual void PreviewOn(TaskTranscoder& transcoder) = 0;
  // Disable the preview button and close the preview window.
  virtual void PreviewOff() = 0;
  // PreviewOff for the end of task, the current task of the scheduler that calls; its
  // transcoder still lives. A view that shows several tasks at once tells them apart here.
  virtual void PreviewOffFor(const DSTranscodeConfig& task) {
    (void)task;
    PreviewOff();
  }
  // Save the task list file (before the next task is picked).
  virtual void SaveTaskList() = 0;
  // No waiting task is left and the run has stopped.
  virtual void ShutdownCheck() = 0;

 protected:
  ~SchedulerView() = default;
};
