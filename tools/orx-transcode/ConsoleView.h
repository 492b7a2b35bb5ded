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
//
// A line of the block must never wrap: the redraw moves the cursor up one row per line, so
// a wrapped line would leave its first rows behind on every redraw. Each running line is
// fitted to the terminal's width as it is now (asked at every redraw, so a resized window
// is followed): the file name is shortened first, keeping the percent and speed in view.
// Result lines are not cut; they scroll away above the block.
#pragma once

#include "tools/orx-transcode/HeadlessView.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

// "  42%  87.3 fps  3.49x  ETA 0:01:12", leaving out what cannot be known yet.
std::string ProgressText(const ProgressSample& sample);

class ConsoleView final : public HeadlessView {
 public:
  // The width of the terminal in columns now; 0 when unknown.
  using ColumnsQuery = std::function<int()>;

  // out is not owned; tasksToRun numbers the lines "[i/n]". terminal: redraw in place, each
  // line fitted to columns() (when not given, the width of the terminal out writes to).
  ConsoleView(FILE* out, bool terminal, int tasksToRun, ColumnsQuery columns = {});

  // "完成 2  失败 1  停止 0  用时 0:01:02": the tasks of this run by result, and the time
  // since the view was made.
  std::string Summary() const;
  // Prints the summary as the last line.
  void PrintSummary();

 private:
  void Progress(const DSTranscodeConfig& task, const TaskLine& line, int32_t percent) override;
  void Ended(const DSTranscodeConfig& task, const TaskLine& line, TaskEnd end) override;

  std::string Prefix(const TaskLine& line) const;
  // Terminal: clears the running block, prints resultLine (when not empty) above it and
  // draws the block again.
  void Redraw(const std::string& resultLine);

  FILE* out_;
  bool terminal_;
  ColumnsQuery columns_;
  // The running block on a terminal, in start order: each task's line as last measured.
  std::vector<std::pair<const DSTranscodeConfig*, std::string>> running_;
  int drawn_ = 0;  // lines of the block now on screen
  QElapsedTimer wall_;
};
