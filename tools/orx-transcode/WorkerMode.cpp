#include "tools/orx-transcode/WorkerMode.h"

#include "transcoder/workers/WorkerChannel.h"
#include "transcoder/workers/WorkerProtocol.h"

#include "transcoder/tasks/EngineTranscoder.h"
#include "transcoder/tasks/OutputClaim.h"
#include "transcoder/tasks/PartialOutput.h"

#include "platform/kernel/AllocatorPolicy.h"
#include "platform/kernel/CpuBudget.h"
#include "platform/kernel/Diagnostics.h"

#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

constexpr int kWorkerFailed = 1;

struct Worker {
  std::unique_ptr<TaskTranscoder> transcoder;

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

  // Runs one transcoder operation; nullopt for an unknown request.
  std::optional<WorkerAnswer> Serve(const std::string& request) {
    if (request == "active") return Answer(transcoder->IsActive());
    if (request == "prepare") return Answer(transcoder->Prepare());
    if (request == "run") return Answer(transcoder->Run());
    if (request == "stop") return Answer(transcoder->Stop());
    if (request == "pause") return Answer(transcoder->Pause());
    if (request == "stalled") return Answer(transcoder->IsStalled());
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
    if (transcoder->IsActive()) transcoder->Stop();
    const std::u16string claimed = transcoder->ClaimedOutput();
    transcoder.reset();
    if (!claimed.empty()) DeletePassFileLeftovers(claimed);
  }
};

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
  WorkerChannel channel(STDIN_FILENO);
  // The claim is made on this thread inside a request, so the notice goes before its answer.
  OutputClaim::ObserveAcquisitions(&TellClaim, &channel);
  Worker worker;
  std::string request;
  while (channel.ReadLine(request, -1) == WorkerChannel::ReadResult::Line && request != "quit") {
    std::optional<WorkerAnswer> answer;
    if (request.rfind("task ", 0) == 0) {
      if (std::optional<TaskRequest> task = DecodeTaskRequest(request); task && !worker.transcoder) {
        SetThreadBudget(task->threads);
        worker.transcoder = EngineTranscoderFactory()(*task->task);
        answer = worker.Answer(true);
      }
    } else if (worker.transcoder) {
      answer = worker.Serve(request);
    }
    if (!answer) {
      Diag(DiagSeverity::Error, "worker: request not understood: %.80s", request.c_str());
      worker.Finish();
      return kWorkerFailed;
    }
    if (!channel.WriteLine(EncodeAnswer(*answer))) break;
  }
  worker.Finish();
  return 0;
}
