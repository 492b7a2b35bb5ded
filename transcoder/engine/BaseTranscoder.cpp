/*
 * Takes one task from its path checks through the graph run to the committed or discarded output.
 * CheckPaths claims the output name, then Run and Pause drive the graph of `builder` while a
 * separate thread waits for graph events. That thread only records what happened in graphEvent,
 * abortResult and eventState; the polling side picks this up through TakeEventState and
 * HandleGraphAbort and does the stopping itself. StopGraph joins the event thread before it
 * touches the graph, so it must not be called from that thread. A run ends in CommitOutput or in
 * FailRun, which discards the output.
 */
#include "transcoder/engine/BaseTranscoder.h"

#include "transcoder/engine/EngineTexts.h"
#include "transcoder/tasks/OutputClaim.h"

#include "mux/filter/IORXMuxFilter.h"
#include "platform/dshow/EventCodes.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/WString.h"

#include <sys/stat.h>

#include <algorithm>

namespace {

// Counted in units of 1024 * 1024 bytes, as GetFreeSpaceMB returns them; exactly 100 is enough,
// since only less counts as short.
constexpr int64_t kMinFreeSpaceAtStartMB = 100;

// The folder part of path including its last '/', or empty.
std::u16string FolderWithSlash(const std::u16string& path) {
  size_t slash = PathLastSlash(path);
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// True when both paths name the same existing file.
bool SameFile(const std::u16string& a, const std::u16string& b) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  // Comparing device and inode also recognises the same file through a symbolic or hard link. If
  // either path cannot be examined, for example because the output does not exist yet, the files
  // count as different.
  return stat(WideToNative(a).c_str(), &sa) == 0 && stat(WideToNative(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool IsDiskFull(HRESULT hr) {
  return hr == static_cast<HRESULT>(HRESULT_FROM_WIN32(ERROR_DISK_FULL)) ||
         hr == static_cast<HRESULT>(HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL));
}

// The code a splitter aborts with when the source cannot be read (or was cut short while
// the run read it).
bool IsSourceReadFailure(HRESULT hr) { return hr == static_cast<HRESULT>(HRESULT_FROM_WIN32(ERROR_READ_FAULT)); }

}  // namespace

// The results are ignored, so files that are already gone do no harm.
void DeletePassFiles(const std::u16string& dstPath) {
  DeleteFileW(PassStatisticsPath(dstPath).c_str());
  DeleteFileW((PassStatisticsPath(dstPath) + u".mbtree").c_str());
}

BaseTranscoder::BaseTranscoder(const DSTranscodeConfig& task, bool leavesPassFiles) : leavesPassFiles(leavesPassFiles) {
  Reset();
  CopyFrom(task);
  // An auto-reset event, initially unset: one wake of the event thread consumes the signal, and
  // stopRequested carries the lasting decision.
  stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

BaseTranscoder::~BaseTranscoder() {
  if (builder) {
    // The graph is stopped before the output is discarded, because its writer may still be using
    // the file. A committed output is left alone.
    StopGraph();
    if (!outputCommitted) DeleteOutputFiles();
  }
  // StopGraph joins the thread only when there is a builder, so the join is repeated here for the
  // other case. The thread uses this object and stopEvent, so it must have ended before either
  // goes away.
  JoinEventThread();
  builder.reset();
  if (stopEvent) CloseHandle(stopEvent);
}

bool BaseTranscoder::IsActive() { return builder != nullptr; }

bool BaseTranscoder::Run() {
  if (!builder) return false;
  HRESULT hr = builder->MediaControl()->Run();
  if (FAILED(hr)) {
    Diag(DiagSeverity::Error, "transcoder %s: IMediaControl::Run answered %s", WideToUtf8(srcPath).c_str(),
         HResultText(hr).c_str());
    state = TaskFailed;
    return false;
  }
  state = TaskRunning;
  return true;
}

// Unlike Run, this leaves `state` untouched, on success and on failure.
bool BaseTranscoder::Pause() {
  if (!builder) return false;
  HRESULT hr = builder->MediaControl()->Pause();
  if (FAILED(hr))
    Diag(DiagSeverity::Error, "transcoder %s: IMediaControl::Pause answered %s", WideToUtf8(srcPath).c_str(),
         HResultText(hr).c_str());
  return SUCCEEDED(hr);
}

bool BaseTranscoder::StartEventThread() {
  // Ends an earlier thread before the fields below are reset, so that it cannot write into the new
  // run. With no thread to consume it, the signal stays set; the new thread then wakes once, finds
  // stopRequested false and goes on waiting.
  JoinEventThread();
  stopRequested = false;
  graphEvent = GraphEnd::None;
  eventState = kNoEventState;
  eventThread = CreateThread(nullptr, 0, &BaseTranscoder::EventThreadMain, this, 0, nullptr);
  if (!eventThread) {
    Diag(DiagSeverity::Error, "transcoder %s: CreateThread for the event loop failed", WideToUtf8(srcPath).c_str());
    stopRequested = true;
    return false;
  }
  return true;
}

void BaseTranscoder::JoinEventThread() {
  // The flag must be set before the event. The other way round, the thread could consume the
  // signal, still read false and then wait again with nothing left to wake it, blocking the join
  // below forever.
  stopRequested = true;
  if (stopEvent) SetEvent(stopEvent);
  if (!eventThread) return;
  WaitForSingleObject(eventThread, INFINITE);
  CloseHandle(eventThread);
  eventThread = nullptr;
}

bool BaseTranscoder::StopGraph() {
  if (!builder) return false;
  JoinEventThread();
  OAFilterState graphState = State_Running;
  if (SUCCEEDED(builder->MediaControl()->GetState(0, &graphState)) && graphState == State_Stopped) return true;
  if (builder->MuxFilter()) {
    ComPtr<IORXMuxFilter> mux = builder->MuxFilter().As<IORXMuxFilter>();
    HRESULT hr = mux ? mux->Abort() : E_NOINTERFACE;
    // If the mux cannot be aborted, this returns without calling Stop, unlike
    // StopGraphForTeardown, which goes on.
    if (FAILED(hr)) {
      Diag(DiagSeverity::Error, "StopGraph: \"orx muxter\" Abort answered %s", HResultText(hr).c_str());
      return false;
    }
  }
  HRESULT hr = builder->MediaControl()->Stop();
  if (FAILED(hr)) Diag(DiagSeverity::Error, "StopGraph: IMediaControl::Stop answered %s", HResultText(hr).c_str());
  return SUCCEEDED(hr);
}

DWORD BaseTranscoder::EventThreadMain(LPVOID self) {
  static_cast<BaseTranscoder*>(self)->EventLoop();
  return 0;
}

void BaseTranscoder::EventLoop() {
  ComPtr<IMediaEvent> events = builder ? builder->Graph().As<IMediaEvent>() : nullptr;
  if (!events) return;
  // The graph manager handles state changes itself by default; cancelling that lets them reach
  // this loop, where they set TaskRunning.
  events->CancelDefaultHandling(EC_STATE_CHANGE);
  OAEVENT graphHandle = 0;
  if (FAILED(events->GetEventHandle(&graphHandle))) return;
  const HANDLE handles[2] = {reinterpret_cast<HANDLE>(graphHandle), stopEvent};
  while (!stopRequested) {
    // When both handles are signalled, the lower index wins and a graph event is taken first;
    // stopRequested still ends the loop at its next check.
    DWORD woke = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (woke == WAIT_FAILED) {
      Diag(DiagSeverity::Error, "event loop: WaitForMultipleObjects failed (error %u)", GetLastError());
      return;
    }
    if (woke != WAIT_OBJECT_0) continue;  // stopEvent: the loop condition decides
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // The handle stays signalled while events are queued: take one without waiting.
    if (FAILED(events->GetEvent(&code, &param1, &param2, 0))) continue;
    HandleEvent(code, param1);
    // The parameters may hold memory or references owned by the event, so they are released only
    // after HandleEvent has read them.
    events->FreeEventParams(code, param1, param2);
  }
}

void BaseTranscoder::HandleEvent(LONG code, LONG_PTR param1) {
  switch (code) {
    case EC_COMPLETE:
      // An aborted run stays failed, even when the writer still reaches its end.
      if (graphEvent == GraphEnd::Aborted) break;
      // Only recorded: the scheduler's thread stops the graph when it polls.
      graphEvent = GraphEnd::Complete;
      eventState = TaskDone;
      break;
    case EC_USERABORT:
    case EC_ERRORABORT:
      Diag(DiagSeverity::Error, "transcoder %s: the graph aborted (event %d, %s)", WideToUtf8(srcPath).c_str(), code,
           HResultText(static_cast<long>(param1)).c_str());
      // The code is stored before graphEvent, because HandleGraphAbort reads it once it sees
      // Aborted.
      abortResult = static_cast<int32_t>(param1);
      graphEvent = GraphEnd::Aborted;
      // TaskWaiting is an interim value; HandleGraphAbort turns the abort into TaskFailed through
      // FailRun.
      eventState = TaskWaiting;
      break;
    case EC_STATE_CHANGE:
      if (param1 == State_Running) eventState = TaskRunning;
      break;
    default:
      break;
  }
}

void BaseTranscoder::TakeEventState() {
  // Reading and clearing in one step applies a report once and cannot lose one that arrives in
  // between. A task that has already failed stays failed, and the report is dropped.
  const int32_t reported = eventState.exchange(kNoEventState);
  if (reported != kNoEventState && state != TaskFailed) state = reported;
}

bool BaseTranscoder::HandleGraphAbort() {
  TakeEventState();
  if (graphEvent != GraphEnd::Aborted) return false;
  // Both disk-full codes blame the target and a read fault blames the source; other codes get the
  // general text.
  FailRun(IsDiskFull(abortResult)            ? kTextTargetWriteError
          : IsSourceReadFailure(abortResult) ? kTextSourceReadError
                                             : kTextUnknownError);
  return true;
}

void BaseTranscoder::FailRun(const char16_t* text) {
  Diag(DiagSeverity::Error, "transcoder %s: the run fails: %s", WideToUtf8(srcPath).c_str(), WideToUtf8(text).c_str());
  errorText = text;
  // Also joins the event thread, so no later event can change the recorded outcome. The output is
  // discarded even if stopping fails.
  StopGraph();
  DeleteOutputFiles();
  state = TaskFailed;
}

void BaseTranscoder::DeleteOutputFiles() {
  outputClaim.Release();
  // The names derive from dstPath, which must therefore still be the one the passes ran with.
  if (leavesPassFiles) DeletePassFiles(dstPath);
}

int32_t BaseTranscoder::PercentAt(int64_t t, int32_t previous) const {
  if (durationSec <= 0) return previous;
  // t is in units of 100 ns, so 10,000,000 make a second. With t = 455,000,000 and a duration of
  // 90 s, this gives 45 s and so 50 percent. The clamp keeps the result within 0 to 100 when t
  // lies outside the duration.
  int64_t seconds = std::clamp<int64_t>(t / 10000000, 0, durationSec);
  return static_cast<int32_t>(seconds * 100 / durationSec);
}

std::optional<int64_t> BaseTranscoder::GetFreeSpaceMB(const std::u16string& path) {
  std::u16string folder = FolderWithSlash(path);
  if (folder.empty()) return std::nullopt;
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  if (!GetDiskFreeSpaceW(folder.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
    Diag(DiagSeverity::Warning, "GetFreeSpaceMB %s: GetDiskFreeSpaceW failed (error %u)", WideToUtf8(folder).c_str(),
         GetLastError());
    return std::nullopt;
  }
  // The product is formed in double because it can exceed 32 bits: 2,000,000 clusters of 8 sectors
  // of 512 bytes are 8,192,000,000 bytes, returned as 7812.
  double bytes = static_cast<double>(freeClusters) * sectorsPerCluster * bytesPerSector;
  return static_cast<int64_t>(bytes / 1024.0 / 1024.0);
}

void BaseTranscoder::NoteBuildFailure(const BaseGraphBuilder& graph, const char* kind) {
  // A text set earlier, such as one from CheckPaths, takes precedence over the missing component.
  if (errorText.empty() && !graph.MissingComponent().empty())
    errorText = kTextMissingComponent + graph.MissingComponent();
  const std::string cause = graph.FailureCause().empty() ? "no step reported a failure" : graph.FailureCause();
  Diag(DiagSeverity::Error, "%s %s: the graph could not be built: %s; the task shows \"%s\"", kind,
       WideToUtf8(srcPath).c_str(), cause.c_str(),
       WideToUtf8(errorText.empty() ? kTextUnknownError : errorText).c_str());
}

bool BaseTranscoder::KnownShortOfSpace(int64_t neededMB) {
  const std::optional<int64_t> freeMB = GetFreeSpaceMB(dstPath);
  // Unknown free space does not count as short, so a failed query does not block the task.
  return freeMB && *freeMB < neededMB;
}

int64_t BaseTranscoder::RequiredFreeSpaceMB() { return kMinFreeSpaceAtStartMB; }

bool BaseTranscoder::CheckPaths() {
  const std::u16string folder = FolderWithSlash(dstPath);
  if (folder.empty()) {
    Diag(DiagSeverity::Error, "CheckPaths: output path %s has no folder", WideToUtf8(dstPath).c_str());
    return false;
  }
  // Logs the technical reason, stores the text for the task and returns false, so that a check can
  // fail in one statement.
  auto fail = [this](const char16_t* text, const char* why) {
    Diag(DiagSeverity::Error, "CheckPaths %s -> %s: %s", WideToUtf8(srcPath).c_str(), WideToUtf8(dstPath).c_str(), why);
    errorText = text;
    state = TaskFailed;
    return false;
  };
  if (KnownShortOfSpace(RequiredFreeSpaceMB())) return fail(kTextTargetWriteError, "not enough free space");
  // Mode 6 asks for read and write access, and mode 4 below for read access.
  if (_waccess(folder.c_str(), 6) != 0) return fail(kTextTargetWriteError, "output folder not readable and writable");
  if (_waccess(srcPath.c_str(), 4) != 0) return fail(kTextSourceReadError, "source not readable");
  // Writing over the source would destroy it.
  if (SameFile(srcPath, dstPath)) return fail(kTextTargetWriteError, "the output path is the source");
  // Other processes and tasks may want the same name: hold one of our own from here on.
  std::string why;
  // The claim comes last, so a check that fails above leaves no name reserved.
  std::optional<OutputClaim> claim = OutputClaim::Acquire(dstPath, &why);
  if (!claim) return fail(kTextTargetWriteError, why.c_str());
  outputClaim = std::move(*claim);
  // The claimed name may differ from the requested one. The temporary path and the pass files
  // derive from dstPath, so the graph must be built after this point.
  dstPath = outputClaim.Final();
  return true;
}

bool BaseTranscoder::CommitOutput() {
  std::string why;
  if (outputClaim.Commit(&why)) {
    dstPath = outputClaim.Final();
    // Tells the destructor to keep the finished file.
    outputCommitted = true;
    return true;
  }
  Diag(DiagSeverity::Error, "transcoder %s: CommitOutput: %s", WideToUtf8(srcPath).c_str(), why.c_str());
  FailRun(kTextTargetWriteError);
  return false;
}
