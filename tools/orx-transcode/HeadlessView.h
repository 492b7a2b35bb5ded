// HeadlessView: what orx-transcode's two scheduler views share (the lines on a terminal or
// in a file, and the JSON lines of --progress json). It ties the view to the run (the
// schedulers whose transcoders tell the finer progress, the call when the run ends, the
// merged save of a shared list), numbers the tasks in the order they start, measures a
// task's progress and turns the scheduler's row calls into three events: a task's percent
// moved, a task ended (done, failed or stopped) — each task ends once, however often its
// row is refreshed. The views differ only in how they write those events.
#pragma once

#include "transcoder/tasks/SchedulerView.h"
#include "transcoder/tasks/TaskScheduler.h"

#include <QElapsedTimer>

#include <functional>
#include <map>
#include <vector>

// What one progress line says.
struct ProgressSample {
  int32_t percent = 0;
  double elapsedSec = 0;   // wall time since the task started
  double mediaSec = 0;     // source time done
  double durationSec = 0;  // source duration; 0 unknown
  double frameRate = 0;    // source frames per second; 0 unknown
};

enum class TaskEnd { Done, Failed, Stopped };

class HeadlessView : public SchedulerView {
 public:
  // The schedulers whose transcoders give the finer progress (not owned).
  void SetSchedulers(std::vector<const TaskScheduler*> schedulers) { schedulers_ = std::move(schedulers); }
  // Called whenever a scheduler has no waiting task left and has stopped.
  void OnRunEnded(std::function<void()> callback) { runEnded_ = std::move(callback); }
  // Called to save the task list before each next task (nothing when unset).
  void OnSave(std::function<void()> callback) { save_ = std::move(callback); }

  void RefreshRow(const DSTranscodeConfig& task) final;
  void SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) final;
  void ShowProgress(const DSTranscodeConfig& task, int32_t percent) final;
  void EnableRow(const DSTranscodeConfig&, bool) final {}
  void UpdateTotals() final {}
  void SetStartButtonText(const std::u16string&) final {}
  void PreviewOn(TaskTranscoder&) final {}
  void PreviewOff() final {}
  void SaveTaskList() final;
  void ShutdownCheck() final;

 protected:
  struct TaskLine {
    int index = 0;             // the task's number, in start order from 1
    QElapsedTimer clock;       // since the task started
    int32_t lastPercent = -1;  // the percent last shown
  };

  explicit HeadlessView(int tasksToRun) : total_(tasksToRun) {}
  ~HeadlessView() = default;

  // The task's percent is percent now (also when unchanged: a terminal redraws).
  virtual void Progress(const DSTranscodeConfig& task, const TaskLine& line, int32_t percent) = 0;
  // The task ended, once.
  virtual void Ended(const DSTranscodeConfig& task, const TaskLine& line, TaskEnd end) = 0;

  ProgressSample Sample(const DSTranscodeConfig& task, const TaskLine& line, int32_t percent) const;
  int Total() const { return total_; }
  int Count(TaskEnd end) const { return ends_[static_cast<int>(end)]; }

 private:
  struct Entry {
    TaskLine line;
    bool ended = false;
  };

  Entry& EntryOf(const DSTranscodeConfig& task);
  TaskTranscoder* TranscoderOf(const DSTranscodeConfig& task) const;
  void End(const DSTranscodeConfig& task, TaskEnd end);

  int total_;
  std::map<const DSTranscodeConfig*, Entry> entries_;  // every task shown so far
  int ends_[3] = {};                                   // tasks ended, by TaskEnd
  std::vector<const TaskScheduler*> schedulers_;
  std::function<void()> runEnded_;
  std::function<void()> save_;
};
