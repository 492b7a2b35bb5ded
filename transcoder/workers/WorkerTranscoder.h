// WorkerTranscoder: the scheduler's transcoder for a task that runs in a worker process.
//
// Prepare takes a spare worker when the run has one waiting (SpareWorkers.h), or else starts
// its worker (WorkerSpawn.h), and hands it the task and its thread budget; from then on
// every operation is one request and one answer over the socket (WorkerProtocol.h), and the
// answer's task fields (state, output name, failure text) update this side's copy. The scheduler therefore runs
// a worker's task exactly as an in-process one: same polls, same stall checks, same log.
//
// A worker that dies (a library crashed on a hostile file, someone killed it) or stops
// answering is a failed task: the copy reports state 6 with "未知错误" followed by how it
// ended (the signal, or the exit status), which is what the row, the progress line and the
// task log show, and the diagnostics channel gets the same. The output name the worker's
// run claimed comes with every answer (ClaimedOutput); when the worker dies, its temporary
// and pass files are deleted here at once, but only while the temporary is still the file
// the worker created (ClaimedFiles): nothing of a name another run holds is touched. The
// worker announces its claim the moment it makes it (a notice before the answer to
// "prepare"), so a worker that dies while building its graph leaves nothing either.
//
// Ownership: the scheduler owns the transcoder, the transcoder its worker: destruction asks
// the worker to quit (it stops what still runs and its claim deletes the partial output),
// waits for it, and kills it when it does not end in time. While a worker runs, it and its
// claim are registered for the second-signal clean-up (EmergencyCleanup.h).
//
// "预览" of a worker's task: StartPreview and StopPreview (PreviewRing.h says how the
// pictures travel).
#pragma once

#include "transcoder/workers/EmergencyCleanup.h"
#include "transcoder/workers/SpareWorkers.h"
#include "transcoder/workers/WorkerChannel.h"
#include "transcoder/workers/WorkerProtocol.h"
#include "transcoder/workers/WorkerSpawn.h"

#include "transcoder/tasks/TaskTranscoder.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

// The worker program's file name in the program folder.
inline constexpr const char16_t* kWorkerExecutableName = u"orx-transcode";

class WorkerTranscoder : public TaskTranscoder {
 public:
  // spares: where Prepare looks for a started worker first; null: it starts its own. Not
  // owned; it outlives this transcoder.
  WorkerTranscoder(const DSTranscodeConfig& task, WorkerLaunch launch, SpareWorkers* spares = nullptr);
  ~WorkerTranscoder() override;
  WorkerTranscoder(const WorkerTranscoder&) = delete;
  WorkerTranscoder& operator=(const WorkerTranscoder&) = delete;

  bool IsActive() override;
  bool Prepare() override;
  bool Run() override;
  bool Stop() override;
  bool Pause() override;
  bool GetStatus(int32_t& state, int32_t& percent) override;
  bool IsStalled() override;
  const DSTranscodeConfig& Task() const override { return task_; }
  std::u16string ClaimedOutput() const override { return claimed_; }
  bool GetProgress(TranscodeProgress& progress) override;

  // The worker's process id; 0 before Prepare and after it ended.
  pid_t WorkerPid() const { return pid_; }

  // "preview on": the worker starts publishing its encoder's pictures into a preview ring
  // (PreviewRing.h) and passes its memfd, which this answers and the caller then owns; -1
  // when the task has no pictures to show (a remux, no preview pin) or the worker is lost.
  int StartPreview();
  // "preview off": the worker stops publishing (no request to a lost or ended worker).
  void StopPreview();
  // Expires when this transcoder goes (for a window that may outlive it).
  std::weak_ptr<void> Alive() const { return alive_; }

 private:
  // Takes a spare or starts a worker; false when neither gave one.
  bool Start();
  // Sends request and waits up to timeoutMs for the answer, whose task fields it takes;
  // nullopt when the worker is lost (then the copy says why).
  std::optional<WorkerAnswer> Call(const std::string& request, int timeoutMs);
  // Takes the task fields and the claimed name of an answer.
  void Take(const WorkerAnswer& answer);
  // Registers the first claimed name heard of for the clean-up after the worker.
  void LearnClaim(const std::u16string& claimed);
  // The worker died or hung: fail the copy with how it ended and delete the partial output.
  void Lose(const std::string& how);
  // Waits up to waitMs for the worker to end, then kills it; answers its wait status.
  int Reap(int waitMs);
  void EndWorker();

  DSTranscodeConfig task_;
  std::u16string claimed_;     // the worker's ClaimedOutput() as last answered
  ClaimedFiles claimedFiles_;  // the first claim answered, for cleaning up after the worker
  WorkerLaunch launch_;
  SpareWorkers* spares_;  // not owned; may be null
  pid_t pid_ = 0;
  int socket_ = -1;  // owned; our end of the socket pair
  std::unique_ptr<WorkerChannel> channel_;
  bool lost_ = false;  // the worker is gone and the task failed
  int cleanupSlot_ = -1;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Transcoders that run each task in a worker process started as launch says, taken from
// spares when it has one waiting (not owned; it outlives every transcoder made).
TranscoderFactory WorkerTranscoderFactory(WorkerLaunch launch, SpareWorkers* spares = nullptr);

// For a run of several tasks at once without spares (the window's SchedulerGroup):
// the factory of a run whose tasks get `threads` library threads each, every task in a
// worker started from executable.
std::function<TranscoderFactory(int threads)> WorkerFactoryForThreads(const std::string& executable,
                                                                      bool verbose = false);
