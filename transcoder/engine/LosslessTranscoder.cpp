/*
 * Runs the remuxing graph and answers the scheduler's polls. Prepare builds the graph and hands it
 * to the base class; from then on GetStatus turns the probe's sample time into a percentage and,
 * once the state is done, stops the graph and commits the output. IsStalled watches the disk in
 * the meantime. The transcoder is itself the task, so the builder writes error texts and states
 * straight into it.
 */
#include "transcoder/engine/LosslessTranscoder.h"

#include "transcoder/engine/EngineTexts.h"
#include "transcoder/engine/PinHelpers.h"

#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"
#include "probe/ITempra.h"

namespace {

constexpr int64_t kMinFreeSpaceAtStartMB = 100;
constexpr int64_t kMinFreeSpaceWhileRunningMB = 50;
constexpr int64_t kBytesPerMB = 1024 * 1024;

}  // namespace

int64_t LosslessTranscoder::RequiredFreeSpaceMB() {
  // The copy is about as large as the source, and the mux cannot report a full disk.
  HANDLE file = CreateFileW(srcPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size{};
  bool known = file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &size);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // Rounded up to whole megabytes: a source one byte over 5 MB counts as 6, which makes 106 MB
  // required. A source of unknown size adds nothing to the 100.
  int64_t sourceMB = known ? (size.QuadPart + kBytesPerMB - 1) / kBytesPerMB : 0;
  return kMinFreeSpaceAtStartMB + sourceMB;
}

bool LosslessTranscoder::Prepare() {
  // An existing builder means the graph was already prepared, and a second call is refused.
  if (GraphBuilder() || !CheckPaths()) return false;
  auto remux = std::make_unique<LosslessBuilder>();
  if (!remux->BuildRemuxGraph(*this)) {
    NoteBuildFailure(*remux, "remux");
    return false;
  }
  AdoptBuilder(std::move(remux));
  return StartEventThread();
}

bool LosslessTranscoder::Stop() {
  if (!StopGraph()) return false;
  DeleteOutputFiles();
  return true;
}

bool LosslessTranscoder::GetStatus(int32_t& stateOut, int32_t& percentOut) {
  stateOut = state;
  percentOut = 0;
  if (HandleGraphAbort()) {
    stateOut = state;
    return true;
  }
  ComPtr<ITempra> probe = Builder() && Builder()->ProbeFilter() ? Builder()->ProbeFilter().As<ITempra>() : nullptr;
  if (!probe) return false;
  REFERENCE_TIME t = 0;
  probe->GetLastSampleTime(&t);
  percentOut = PercentAt(t, 0);
  if (state == TaskDone) {
    percentOut = 100;
    // The graph must have stopped before the output is committed. OutputCommitted keeps later
    // polls from committing again, and a failed stop is retried at the next poll.
    if (!OutputCommitted() && StopGraph()) CommitOutput();
  }
  stateOut = state;
  return true;
}

bool LosslessTranscoder::GetMediaProgress(int64_t& mediaTime, double& frameRate) {
  LosslessBuilder* graph = Builder();
  ComPtr<ITempra> probe = graph && graph->ProbeFilter() ? graph->ProbeFilter().As<ITempra>() : nullptr;
  REFERENCE_TIME t = 0;
  if (!probe || FAILED(probe->GetLastSampleTime(&t))) return false;
  mediaTime = t;
  frameRate = graph->VideoPins().empty() ? 0.0 : FrameRateOf(graph->VideoPins().front().Get());
  return true;
}

bool LosslessTranscoder::IsStalled() {
  // Pending events are taken first, so a run that has just ended is not failed for lack of space.
  TakeEventState();
  if (state != TaskRunning) return false;
  if (!KnownShortOfSpace(kMinFreeSpaceWhileRunningMB)) return false;
  FailRun(kTextTargetWriteError);
  return true;
}
