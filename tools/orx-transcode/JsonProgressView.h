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
// Every line is written and flushed whole, so a reader never sees half an object.
#pragma once

#include "tools/orx-transcode/ConsoleView.h"

#include "transcoder/tasks/SchedulerView.h"
#include "transcoder/tasks/TaskScheduler.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <string>

class JsonProgressView : public SchedulerView {
 public:
  // out is not owned; tasksToRun is the "tasks" member of every line.
  JsonProgressView(FILE* out, int tasksToRun);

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
  // Makes task the current one (a new task number) when it is not already.
  void Begin(const DSTranscodeConfig& task);
  // Writes task's final line, once.
  void Finish(const DSTranscodeConfig& task, const char* state);
  void WriteLine(const DSTranscodeConfig& task, const char* state, const ProgressSample* sample);

  FILE* out_;
  int total_;
  int index_ = 0;
  const DSTranscodeConfig* task_ = nullptr;  // the task of the latest line
  bool finished_ = false;                    // task_'s final line has been written
  int32_t lastPercent_ = -1;
  QElapsedTimer clock_;
  const TaskScheduler* scheduler_ = nullptr;
  std::function<void()> runEnded_;
  std::function<void()> save_;
};
