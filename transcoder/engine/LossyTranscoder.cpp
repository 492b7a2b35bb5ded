/*
 * Drives a re-encoding task from graph construction to committed output. Prepare builds the graph
 * and starts the event thread; after that, repeated GetStatus calls move the task on, since it is
 * there that a finished pass is noticed and either a second pass is started or the output is
 * committed. IsStalled is a separate poll that can fail the run. Both work on the inherited task
 * state, and the graph is reached through the adopted builder.
 */
#include "transcoder/engine/LossyTranscoder.h"

#include "transcoder/engine/EncoderSettings.h"
#include "transcoder/engine/EngineTexts.h"
#include "transcoder/engine/PinHelpers.h"

#include "components/postvideo/PostVideoInterfaces.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/WString.h"

namespace {

constexpr int64_t kMinFreeSpaceWhileRunningMB = 50;

}  // namespace

// Refuses to run when a builder already exists. The new builder is adopted only once its graph is
// complete, so after a failed build it is destroyed on return and Builder() stays null.
bool LossyTranscoder::Prepare() {
  if (GraphBuilder() || !CheckPaths()) return false;
  auto reencode = std::make_unique<LossyBuilder>();
  if (!reencode->BuildGraph(*this, false)) {
    NoteBuildFailure(*reencode, "re-encode");
    return false;
  }
  AdoptBuilder(std::move(reencode));
  return StartEventThread();
}

// Output files are deleted only after the graph has stopped, because a running file writer still
// holds its file open.
bool LossyTranscoder::Stop() {
  if (!StopGraph()) return false;
  DeleteOutputFiles();
  return true;
}

bool LossyTranscoder::GetStatus(int32_t& stateOut, int32_t& percentOut) {
  stateOut = state;
  // Handling an abort can change the state, so it is read again before returning.
  if (HandleGraphAbort()) {
    stateOut = state;
    return true;
  }
  LossyBuilder* graph = Builder();
  ComPtr<IPostVideoControl> postVideo =
      graph && graph->PostVideoFilter() ? graph->PostVideoFilter().As<IPostVideoControl>() : nullptr;
  if (!postVideo) return false;
  LONGLONG t = 0;
  if (FAILED(postVideo->GetMediaTime(&t))) t = 0;
  // percentOut is also an input: the caller's previous value is handed to PercentAt.
  percentOut = PercentAt(t, percentOut);
  if (state == TaskDone && !OutputCommitted()) {
    percentOut = 100;  // the pass has ended
    // RestartSecondPass clears twoPass, so the next TaskDone skips this branch and commits.
    if (videoEncoder == EncoderH264 && videoParams && videoParams->twoPass) {
      if (!RestartSecondPass()) return false;
      stateOut = state;
      return true;
    }
    if (StopGraph()) {
      // The pass files are named after the output path the encoder was given.
      DeletePassFiles(dstPath);
      CommitOutput();
    }
  }
  stateOut = state;
  return true;
}

bool LossyTranscoder::GetMediaProgress(int64_t& mediaTime, double& frameRate) {
  LossyBuilder* graph = Builder();
  if (!graph || !graph->PostVideoFilter()) return false;
  ComPtr<IPostVideoControl> postVideo = graph->PostVideoFilter().As<IPostVideoControl>();
  LONGLONG t = 0;
  if (!postVideo || FAILED(postVideo->GetMediaTime(&t))) return false;
  mediaTime = t;
  frameRate = FrameRateOf(graph->VideoDecoderOut().Get());
  return true;
}

// Relies on GetStatus having checked that the builder and videoParams exist.
bool LossyTranscoder::RestartSecondPass() {
  LossyBuilder* graph = Builder();
  if (!StopGraph()) return false;
  videoParams->twoPass = 0;
  SetH264SecondPass(graph->VideoEncoderFilter().Get());
  if (!graph->MediaSeeking()) return false;
  LONGLONG start = 0;
  // Rewinds to time 0 and leaves the stop position alone; a refusal is only logged and the pass
  // still runs.
  HRESULT hr =
      graph->MediaSeeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (FAILED(hr))
    Diag(DiagSeverity::Warning, "second pass %s: SetPositions answered %s", WideToUtf8(srcPath).c_str(),
         HResultText(hr).c_str());
  // The mux's Abort at the end of the first pass cleared the codec names.
  graph->SendEncodedCodecNames(*this);
  if (!StartEventThread()) return false;
  Run();  // state 3, or 6 when the graph does not run
  return true;
}

bool LossyTranscoder::IsStalled() {
  if (KnownShortOfSpace(kMinFreeSpaceWhileRunningMB)) {
    FailRun(kTextTargetWriteError);
    return true;
  }
  DWORD high = 0;
  DWORD low = GetCompressedFileSizeW(TemporaryOutputPath(*this).c_str(), &high);
  if (low == INVALID_FILE_SIZE && high == 0 && GetLastError() != 0) return false;
  // For example, high 1 and low 0 give 4294967296 bytes.
  const uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
  // No growth since the previous call counts as a stall, so calls must be far enough apart for the
  // writer to add data.
  if (size == lastTempSize) {
    FailRun(kTextUnknownError);
    return true;
  }
  lastTempSize = size;
  return false;
}
