// JsonProgressView: the scheduler's view in orx-transcode with --progress json. The same
// facts as ConsoleView's lines, as one JSON object per line, for wrappers and batch systems
// that follow a run:
//
//   {"task":1,"tasks":1,"source":"/in/a.mkv","state":"running","percent":42,"fps":87.3,
//    "speed":3.49,"eta":72,"elapsed":20.5,"output":"/out/a.orx","reason":null}
//
// state is "running" (a line whenever the percent changes, as the plain console lines),
// then once "done", "failed" (reason says why) or "stopped" (interrupted). fps, speed and
// eta (seconds) are null until they can be known; elapsed is the task's wall time in
// seconds; output is the file the task writes.
// With several tasks at once (--jobs), their lines interleave; "task" tells them apart: a
// task's number is given when the view first hears of it, in the order the tasks start.
// Every line is written and flushed whole, so a reader never sees half an object.
#pragma once

#include "tools/orx-transcode/ConsoleView.h"

#include "transcoder/tasks/SchedulerView.h"
#include "transcoder/tasks/TaskScheduler.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class JsonProgressView : public SchedulerView {
 public:
  // out is not owned; tasksToRun is the "tasks" member of every line.
  JsonProgressView(FILE* out, int tasksToRun);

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

 private:
  struct TaskLine {
    int index = 0;             // "task"
    QElapsedTimer clock;       // since the task started
    int32_t lastPercent = -1;  // the percent of the last line
    bool finished = false;     // the final line has been written
  };

  // The task's line state, made (with the next number) when the task is new to the view.
  TaskLine& LineOf(const DSTranscodeConfig& task);
  TaskTranscoder* TranscoderOf(const DSTranscodeConfig& task) const;
  // Writes task's final line, once.
  void Finish(const DSTranscodeConfig& task, const char* state);
  void WriteLine(const DSTranscodeConfig& task, const TaskLine& line, const char* state, const ProgressSample* sample);

  FILE* out_;
  int total_;
  std::map<const DSTranscodeConfig*, TaskLine> lines_;  // every task shown so far
  std::vector<const TaskScheduler*> schedulers_;
  std::function<void()> runEnded_;
  std::function<void()> save_;
};
