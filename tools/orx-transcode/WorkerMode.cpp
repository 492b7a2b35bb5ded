#include "tools/orx-transcode/WorkerMode.h"

#include "transcoder/workers/WorkerChannel.h"
#include "transcoder/workers/WorkerProtocol.h"

#include "tools/orx-transcode/WorkerPreviewSource.h"

#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/engine/GraphFilters.h"
#include "transcoder/engine/LossyTranscoder.h"
#include "transcoder/engine/PreviewBridge.h"
#include "transcoder/tasks/EngineTranscoder.h"
#include "transcoder/tasks/OutputClaim.h"
#include "transcoder/tasks/PartialOutput.h"

#include "platform/kernel/AllocatorPolicy.h"
#include "platform/kernel/CpuBudget.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

constexpr int kWorkerFailed = 1;

struct Worker {
  std::unique_ptr<TaskTranscoder> transcoder;
  // While the window shows "预览" of this task: the source linked to the preview sink.
  ComPtr<WorkerPreviewSource> preview;

  WorkerAnswer Answer(bool result) const {
    WorkerAnswer a;
    a.result = result;
    if (transcoder) {
      a.state = transcoder->Task().state;
      a.dstPath = transcoder->Task().dstPath;
      a.errorText = transcoder->Task().errorText;
      a.claimed = transcoder->ClaimedOutput();
    }
    return a;
  }

  // The preview sink of a re-encode's graph; null for a remux or an encoder without a
  // preview pin.
  ComPtr<IPrevSink> PreviewSink() const {
    auto* engine = dynamic_cast<EngineTranscoder*>(transcoder.get());
    auto* lossy = engine ? dynamic_cast<LossyTranscoder*>(&engine->Engine()) : nullptr;
    PreviewBridge* bridge = lossy ? lossy->Bridge() : nullptr;
    return bridge ? bridge->sinkFilter.As<IPrevSink>() : ComPtr<IPrevSink>();
  }

  // "preview on": a new ring and its source, linked to the sink; the ring's memfd to pass
  // with the answer (-1 when there is nothing to show).
  int StartPreview() {
    StopPreview();
    ComPtr<IPrevSink> sink = PreviewSink();
    std::unique_ptr<PreviewRingWriter> ring = sink ? PreviewRingWriter::Create() : nullptr;
    if (!ring) return -1;
    preview = MakeComObject<WorkerPreviewSource>(std::move(ring));
    if (!preview) return -1;
    sink->SetPreviewSource(preview.Get());  // passes the connection's format on
    return preview->Ring().Fd();
  }

  // "preview off": the sink goes back to the bridge's own source (its display stays
  // stopped, so it drops every picture); the ring goes with the last reference.
  void StopPreview() {
    if (!preview) return;
    if (ComPtr<IPrevSink> sink = PreviewSink()) {
      auto* engine = dynamic_cast<EngineTranscoder*>(transcoder.get());
      PreviewBridge* bridge = static_cast<LossyTranscoder&>(engine->Engine()).Bridge();
      sink->SetPreviewSource(bridge->sourceFilter.As<IPrevSource>().Get());
    }
    preview.Reset();
  }

  // Runs one transcoder operation; nullopt for an unknown request.
  std::optional<WorkerAnswer> Serve(const std::string& request) {
    if (request == "active") return Answer(transcoder->IsActive());
    if (request == "prepare") return Answer(transcoder->Prepare());
    if (request == "run") return Answer(transcoder->Run());
    if (request == "stop") return Answer(transcoder->Stop());
    if (request == "pause") return Answer(transcoder->Pause());
    if (request == "stalled") return Answer(transcoder->IsStalled());
    if (request == "preview off") {
      StopPreview();
      return Answer(true);
    }
    if (request == "status") {
      int32_t state = 0, percent = 0;
      const bool ok = transcoder->GetStatus(state, percent);
      WorkerAnswer a = Answer(ok);
      a.state = state;
      a.percent = percent;
      return a;
    }
    if (request == "progress") {
      TranscodeProgress progress;
      WorkerAnswer a = Answer(transcoder->GetProgress(progress));
      a.progress = progress;
      return a;
    }
    return std::nullopt;
  }

  // The end of the worker: nothing may be left running or half written. The transcoder's
  // claim removes its temporary; the pass files of the claimed name go here, as the
  // scheduler removes them after an in-process transcoder.
  void Finish() {
    if (!transcoder) return;
    StopPreview();
    if (transcoder->IsActive()) transcoder->Stop();
    const std::u16string claimed = transcoder->ClaimedOutput();
    transcoder.reset();
    if (!claimed.empty()) DeletePassFileLeftovers(claimed);
  }
};

// Loads the media libraries every graph needs (the splitters, the decoders and the post-video
// filter all link the same set of about 130: libavformat, libavcodec and what they pull in)
// before the worker waits for its task. A worker started ahead of its task (SpareWorkers.h)
// thus does the longest part of a graph's building while its parent still probes the
// source. Through the post-video filter's file, which every re-encode loads anyway: the
// graph's own load of it then finds it loaded. The module stays loaded for the worker's life.
void PreloadMediaLibraries() {
  const std::u16string file = PathFolder(GetExecutablePath()) + RequiredFileOf(graph_filters::kPostVideo.clsid);
  if (!LoadLibraryW(file.c_str()))
    Diag(DiagSeverity::Info, "worker: no preload of %s: %s", WideToUtf8(file).c_str(), GetLastLibraryErrorText());
}

// The claim notice, sent the moment the transcoder claims its output (during "prepare").
void TellClaim(void* channel, const std::u16string& claimed) {
  static_cast<WorkerChannel*>(channel)->WriteLine(EncodeClaimNotice(claimed));
}

}  // namespace

int RunWorker() {
  // The parent decides when to stop; signals meant for it (a terminal's Ctrl-C reaches the
  // whole foreground group) must not end a worker half way.
  std::signal(SIGINT, SIG_IGN);
  KeepLargeAllocationsMapped();  // the task's pictures and frames, as in the parent (AllocatorPolicy.h)
  PreloadMediaLibraries();
  WorkerChannel channel(STDIN_FILENO);
  // The claim is made on this thread inside a request, so the notice goes before its answer.
  OutputClaim::ObserveAcquisitions(&TellClaim, &channel);
  Worker worker;
  std::string request;
  while (channel.ReadLine(request, -1) == WorkerChannel::ReadResult::Line && request != "quit") {
    std::optional<WorkerAnswer> answer;
    int passFd = -1;  // the preview ring's, still its writer's
    if (request.rfind("task ", 0) == 0) {
      if (std::optional<TaskRequest> task = DecodeTaskRequest(request); task && !worker.transcoder) {
        SetThreadBudget(task->threads);
        worker.transcoder = EngineTranscoderFactory()(*task->task);
        answer = worker.Answer(true);
      }
    } else if (request == "preview on" && worker.transcoder) {
      passFd = worker.StartPreview();
      answer = worker.Answer(passFd >= 0);
    } else if (worker.transcoder) {
      answer = worker.Serve(request);
    }
    if (!answer) {
      Diag(DiagSeverity::Error, "worker: request not understood: %.80s", request.c_str());
      worker.Finish();
      return kWorkerFailed;
    }
    if (!channel.WriteLine(EncodeAnswer(*answer), passFd)) break;
    // Sent: the parent holds its own descriptor now; the worker keeps only its mapping.
    if (passFd >= 0) worker.preview->Ring().ReleaseFd();
  }
  worker.Finish();
  return 0;
}
