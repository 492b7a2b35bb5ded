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

#include "tools/orx-transcode/HeadlessView.h"

#include <cstdio>

class JsonProgressView final : public HeadlessView {
 public:
  // out is not owned; tasksToRun is the "tasks" member of every line.
  JsonProgressView(FILE* out, int tasksToRun) : HeadlessView(tasksToRun), out_(out) {}

 private:
  void Progress(const DSTranscodeConfig& task, const TaskLine& line, int32_t percent) override;
  void Ended(const DSTranscodeConfig& task, const TaskLine& line, TaskEnd end) override;
  void WriteLine(const DSTranscodeConfig& task, const TaskLine& line, const char* state, const ProgressSample* sample);

  FILE* out_;
};
