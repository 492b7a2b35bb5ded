// TaskTranscoder: what the scheduler needs of the transcoder that runs one task.
//
// The scheduler creates one through a TranscoderFactory for the task it starts (the
// re-encoding transcoder, or the remuxing one when losslessMode is 2), calls it only from
// its own thread and destroys it when the task ends. The operations and their meaning are
// those of the engine's transcoders, in the same order; the engine's adapter forwards them.
//
// Ownership: the factory hands the scheduler sole ownership. The transcoder holds its own
// copy of the task (Task()); the scheduler's task record is never touched by it.
// Destruction must leave no thread and no running graph behind, whatever state the
// transcoder is in (also after a failed Stop).
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include <cstdint>
#include <functional>
#include <memory>

// Finer progress than the percent, for a progress line: how far the media has got and at
// what frame rate the source runs. Fields the transcoder cannot tell stay 0.
struct TranscodeProgress {
  int64_t mediaTime = 0;   // 100 ns units of source time processed
  double frameRate = 0.0;  // frames per second of the source video
};

class TaskTranscoder {
 public:
  virtual ~TaskTranscoder() = default;

  // A graph has been built and not torn down.
  virtual bool IsActive() = 0;
  // Checks the paths and builds the graph; false leaves the reason in Task().errorText.
  virtual bool Prepare() = 0;
  // Runs the graph; also resumes after Pause.
  virtual bool Run() = 0;
  // Stops the graph and deletes the partial output; false when the graph could not be stopped.
  virtual bool Stop() = 0;
  virtual bool Pause() = 0;
  // The copy's state (3 running, 5 done, 6 failed, 1 aborted) and the progress percent.
  // A report of 5 means the output has been committed under Task().dstPath.
  virtual bool GetStatus(int32_t& state, int32_t& percent) = 0;
  // True: the run has failed (state 6, errorText set in the copy).
  virtual bool IsStalled() = 0;

  // The transcoder's copy of the task: its errorText and the output name actually written.
  virtual const DSTranscodeConfig& Task() const = 0;
  // The output name this run has claimed (and alone may clean up after), empty while
  // none is claimed. Stays readable after the output was committed.
  virtual std::u16string ClaimedOutput() const = 0;
  // False when only the percent is known.
  virtual bool GetProgress(TranscodeProgress& progress) { return false; }
};

// Makes the transcoder for a task (given a copy to keep); never null.
using TranscoderFactory = std::function<std::unique_ptr<TaskTranscoder>(const DSTranscodeConfig& task)>;

// Fills a task's source information (ProbeTask in the program); false fails the task with
// errorText set.
using TaskProber = std::function<bool(DSTranscodeConfig& task)>;
