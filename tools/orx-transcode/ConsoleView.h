// ConsoleView: the schedulers' view in orx-transcode, and the one place that keeps the
// progress of every task of the run.
//
// One view serves every scheduler of the run (one per task running at once): the
// scheduler's calls name their task, and the view keeps a line per task, numbered "[i/n]"
// in the order the tasks start. On a terminal the lines of the running tasks form a block
// at the bottom that is redrawn in place at every poll (percent, frames per second, speed
// as a multiple of real time, time left); a task's result line goes above the block and
// stays. Elsewhere (a file, a pipe) a plain line is appended whenever a task's percent
// changes, then its result line. Summary() is the run's last line: how many tasks were
// done, failed and stopped, and the wall time.
//
// The finer progress comes from the transcoder of the scheduler running the task, when it
// tells; otherwise the media time is derived from the percent and the source's duration.
#pragma once

#include "transcoder/tasks/SchedulerView.h"
#include "transcoder/tasks/TaskScheduler.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
  // out is not owned; tasksToRun numbers the lines "[i/n]". terminal: redraw in place.
  ConsoleView(FILE* out, bool terminal, int tasksToRun);

  // The schedulers whose transcoders give the finer progress (not owned).
  void SetSchedulers(std::vector<const TaskScheduler*> schedulers) { schedulers_ = std::move(schedulers); }
  // Called whenever a scheduler has no waiting task left and has stopped.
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

  // "完成 2  失败 1  停止 0  用时 0:01:02": the tasks of this run by result, and the time
  // since the view was made.
  std::string Summary() const;
  // Prints the summary as the last line.
  void PrintSummary();

 private:
  struct TaskLine {
    int index = 0;             // "[index/total]"
    QElapsedTimer clock;       // since the task started
    int32_t lastPercent = -1;  // the percent last shown
    std::string progress;      // the running line's text on a terminal
    bool finished = false;     // the result line has been printed
  };

  // The task's line, made (with the next number) when the task is new to the view.
  TaskLine& LineOf(const DSTranscodeConfig& task);
  // Ends task's line with its result, once; answers whether it did.
  bool Finish(const DSTranscodeConfig& task, const std::string& result);
  std::string Prefix(const DSTranscodeConfig& task, const TaskLine& line) const;
  ProgressSample Sample(const DSTranscodeConfig& task, const TaskLine& line, int32_t percent) const;
  TaskTranscoder* TranscoderOf(const DSTranscodeConfig& task) const;
  // Terminal: clears the running block, prints resultLine (when not empty) above it and
  // draws the block again.
  void Redraw(const std::string& resultLine);

  FILE* out_;
  bool terminal_;
  int total_;
  std::map<const DSTranscodeConfig*, TaskLine> lines_;  // every task shown so far
  std::vector<const DSTranscodeConfig*> running_;       // the terminal block, in start order
  int drawn_ = 0;                                       // lines of the block now on screen
  int done_ = 0, failed_ = 0, stopped_ = 0;
  QElapsedTimer wall_;
  std::vector<const TaskScheduler*> schedulers_;
  std::function<void()> runEnded_;
  std::function<void()> save_;
};
