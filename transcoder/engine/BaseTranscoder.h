// BaseTranscoder: runs one task on a filter graph — checks the paths, has a graph builder
// build the graph, runs and pauses it, watches the graph's events on a thread of its own,
// reports state and progress when the scheduler polls, and at the end moves the temporary
// output file to its final name.
//
// The transcoder carries its own copy of the task record (see Task()); the builders work on
// that copy, and its state and errorText are what the scheduler reads back.
//
// Threads. Every operation runs on the scheduler's (user-interface) thread, except
// EventLoop, which runs on eventThread. The event thread only records what the graph
// reports (running, complete, aborted) in `eventState` and `graphEvent`, which the
// scheduler's thread takes into the record's `state` when it polls; everything that
// changes the graph — stopping it after completion, the second pass, a stop, the
// destruction — is done on the scheduler's thread, and each of these first signals
// stopEvent and joins the event thread (JoinEventThread). So the graph is never stopped
// from two threads at once, no handle is closed twice, and the record is only written on
// the scheduler's thread. `eventState`, `graphEvent` and `stopRequested` are the atomics
// the two threads share; no lock is needed.
//
// Files. CheckPaths claims the output name (OutputClaim: dstPath or the first free
// numbered name "base(n).orx", its temporary created exclusively) and stores the name in
// dstPath; the graph writes the claim's temporary. CommitOutput moves it to dstPath, or to
// the next free numbered name, never replacing a file it did not write. Whenever a run ends without a committed output (stop,
// failure, destruction) the temporary file is deleted (and the pass files of a re-encode).
#pragma once

#include "transcoder/engine/BaseGraphBuilder.h"
#include "transcoder/tasks/OutputClaim.h"
#include "transcoder/tasks/TaskRecord.h"

#include "platform/kernel/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

// What the event thread last saw of the graph's end.
enum class GraphEnd : int32_t { None = 0, Complete = 1, Aborted = 2 };

// The task copy. The transcoder owns a copy of the task it was made from (its protected
// base, copied in by the constructor; the scheduler's record is never touched). Only the
// transcoder writes it, on the scheduler's thread: Prepare has the builder rewrite its
// stream lists (and maybe audioStreamIndex), the run sets state and errorText, CommitOutput
// the final dstPath. Everyone else reads it through Task(), a reference valid while the
// transcoder lives; the scheduler copies back what it keeps after each poll.
class BaseTranscoder : protected DSTranscodeConfig {
 public:
  // Ends the event thread, stops the graph, deletes an uncommitted temporary output,
  // destroys the builder and closes stopEvent.
  virtual ~BaseTranscoder();
  BaseTranscoder(const BaseTranscoder&) = delete;
  BaseTranscoder& operator=(const BaseTranscoder&) = delete;

  // True while a builder exists.
  virtual bool IsActive();
  // CheckPaths, build the graph, start the event thread. False when the paths fail, a
  // builder exists already or the graph cannot be built (errorText says why, may be empty).
  virtual bool Prepare() = 0;
  // IMediaControl::Run: state 3 on success, 6 on failure. Also resumes after Pause.
  virtual bool Run();
  // StopGraph, then delete the temporary output (and the pass files of a re-encode).
  virtual bool Stop() = 0;
  virtual bool Pause();
  // The state to show and the percent done; false when the progress source is missing.
  virtual bool GetStatus(int32_t& stateOut, int32_t& percentOut) = 0;
  // True when the run has failed meanwhile (state 6, errorText set).
  virtual bool IsStalled() = 0;
  // The media time (100 ns) the progress source has reached and the source's frame rate
  // (0 when its connection does not say); false before a build or without the source.
  virtual bool GetMediaProgress(int64_t& mediaTime, double& frameRate) = 0;

  // The task copy: the run's state, errorText, final dstPath and stream lists.
  const DSTranscodeConfig& Task() const { return *this; }
  // The output name this run holds (empty before CheckPaths claimed one).
  const std::u16string& ClaimedOutput() const { return outputClaim.Final(); }

 protected:
  // Resets the record part and copies task into it. leavesPassFiles: a run may leave a two-pass encode's statistics files beside the output,
  // deleted with the temporary output.
  BaseTranscoder(const DSTranscodeConfig& task, bool leavesPassFiles);

  // Joins the event thread, aborts the mux and stops the graph. False without a builder,
  // or when the abort or the stop fails.
  bool StopGraph();
  // Free megabytes of the folder of path (the part up to its last '/'), truncated; empty
  // when path has no '/' or the space cannot be read.
  virtual std::optional<int64_t> GetFreeSpaceMB(const std::u16string& path);
  // True only when the output folder's free space is known and below neededMB. Space that
  // cannot be read counts as enough, at the start and during the run alike: a file system
  // that does not report it would otherwise fail every run.
  bool KnownShortOfSpace(int64_t neededMB);
  // The path checks at the start of Prepare, ending with the claim of the output name
  // (dstPath becomes the name claimed); on failure state 6 and errorText are set (except
  // for a dstPath without '/').
  bool CheckPaths();
  // Moves the temporary output to its final name; on failure the task fails with
  // "目标文件写入错误". Answers whether the output is now under dstPath.
  bool CommitOutput();
  bool OutputCommitted() const { return outputCommitted; }

  // The graph builder, owned from AdoptBuilder on (a successful build in Prepare) until
  // the destructor, which stops its graph first; null before. Lent to the derived class.
  BaseGraphBuilder* GraphBuilder() const { return builder.get(); }
  void AdoptBuilder(std::unique_ptr<BaseGraphBuilder> built) { builder = std::move(built); }

  // Creates the event thread (stopRequested cleared first).
  bool StartEventThread();
  // Signals stopEvent, sets stopRequested and waits for the event thread to end.
  void JoinEventThread();
  // The failure of a run: state 6 with text, the graph stopped, the temporary output
  // and the pass files deleted.
  void FailRun(const char16_t* text);
  // Takes the state the event thread reported into `state` (a failure stays a failure).
  void TakeEventState();
  // Takes the reported state, then turns a graph abort into a failure; true when it did.
  bool HandleGraphAbort();
  // Deletes the temporary output and, for a re-encode, the pass files.
  void DeleteOutputFiles();
  // After a failed build: the task names a missing required component when that is why
  // (unless the builder gave a reason of its own), and the diagnostics say which step
  // failed and how.
  void NoteBuildFailure(const BaseGraphBuilder& graph, const char* kind);
  // The minimum free space (MB) a run needs at Prepare.
  virtual int64_t RequiredFreeSpaceMB();

  // The percent of a media time t (100 ns) against durationSec, or `previous` when the
  // duration is unknown; at most 100.
  int32_t PercentAt(int64_t t, int32_t previous) const;

 private:
  static DWORD EventThreadMain(LPVOID self);
  // The body of eventThread.
  void EventLoop();
  void HandleEvent(LONG code, LONG_PTR param1);

  HANDLE eventThread = nullptr;
  std::atomic<bool> stopRequested{true};
  HANDLE stopEvent = nullptr;  // auto-reset
  std::unique_ptr<BaseGraphBuilder> builder;
  static constexpr int32_t kNoEventState = -1;
  std::atomic<int32_t> eventState{kNoEventState};  // written by the event thread
  std::atomic<GraphEnd> graphEvent{GraphEnd::None};
  std::atomic<int32_t> abortResult{0};  // the HRESULT of an EC_ERRORABORT
  OutputClaim outputClaim;              // the output name and temporary this run owns
  bool outputCommitted = false;
  const bool leavesPassFiles;
};

// The pass files a two-pass H.264 encode leaves beside the output.
void DeletePassFiles(const std::u16string& dstPath);
