// ConsoleView: the scheduler's view in orx-transcode. One line per task: on a terminal the
// line is rewritten in place at every poll (percent, frames per second, speed as a
// multiple of real time, time left) and ends with the task's result; elsewhere a plain
// line is printed whenever the percent changes, then the result line.
//
// The view reads the finer progress from the scheduler's current transcoder when it has
// one, else it derives the media time from the percent and the source's duration.
#pragma once

#include "transcoder/tasks/SchedulerView.h"
#include "transcoder/tasks/TaskScheduler.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <string>

// What one progress line says.
struct ProgressSample {
  int32_t percent = 0;
  double elapsedSec = 0;   // wall time since the task started
  double mediaSec = 0;     // source time done
  double durationSec = 0;  // source duration; 0 unknown
  double frameRate = 0;    // source frames per second; 0 unknown
};

// "  42%  87.3 fps  3.49x  ETA 0:01:12", leaving out what cannot be known yet.
std::string ProgressText(const ProgressSample& sample);

class ConsoleView : public SchedulerView {
 public:
  // out is not owned; tasksToRun numbers the lines "[i/n]". terminal: rewrite in place.
  ConsoleView(FILE* out, bool terminal, int tasksToRun);

  // The scheduler whose transcoder gives the finer progress (not owned).
  void SetScheduler(const TaskScheduler* scheduler) { scheduler_ = scheduler; }
  // Called when the run has ended (no waiting task left).
  void OnRunEnded(std::function<void()> callback) { runEnded_ = std::move(callback); }
  // Called to save the task list before each next task (nothing when unset).
  void OnSave(std::function<void()> callback) { save_ = std::move(callback); }

  void RefreshRow(const DSTranscodeConfig& task) override;
  void SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) override;
  void ShowProgress(const DSTranscodeConfig& task, int32_t percent) override;
  void EnableRow(const DSTranscodeConfig&, bool) override {}
  void UpdateTotals() override {}
  void SetStartButtonText(const std::u16string&) override {}
  void PreviewOn(TaskTranscoder&) override {}
  void PreviewOff() override {}
  void SaveTaskList() override;
  void ShutdownCheck() override;

 private:
  // Makes task the line's task (a new line number) when it is not already.
  void Begin(const DSTranscodeConfig& task);
  // Ends task's line with its result, once.
  void Finish(const DSTranscodeConfig& task, const std::string& result);
  std::string Prefix() const;
  ProgressSample Sample(const DSTranscodeConfig& task, int32_t percent) const;

  FILE* out_;
  bool terminal_;
  int total_;
  int index_ = 0;
  const DSTranscodeConfig* task_ = nullptr;  // the task of the latest line
  bool lineOpen_ = false;                    // a terminal line awaits its end
  bool resultShown_ = false;                 // task_'s result has been printed
  int32_t lastPercent_ = -1;
  QElapsedTimer clock_;
  const TaskScheduler* scheduler_ = nullptr;
  std::function<void()> runEnded_;
  std::function<void()> save_;
};
