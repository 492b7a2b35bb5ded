// The line protocol between a scheduler's process (orx-transcode, the window program) and
// its worker processes.
//
// Each task run in a worker has one: orx-transcode started with the hidden option --worker,
// holding one end of a socket pair as its standard input (its standard output goes to
// standard error, so that nothing a library prints can mix into the protocol). The
// parent sends one request line at a time and the worker answers each with one line; the
// worker does nothing on its own, so the parent's scheduler stays in charge of every step.
//
//   task THREADS HEX   the task record (the list file's encoding of a one-task list, in
//                      hexadecimal) and the thread budget; the worker makes its transcoder
//   active | prepare | run | stop | pause | status | stalled | progress
//                      the transcoder operation of that name
//   preview on         start publishing the encoder's pictures into a new preview ring
//                      (PreviewRing.h); a true answer carries the ring's memfd (SCM_RIGHTS)
//   preview off        stop publishing them and let go of the ring
//   quit               stop what still runs, delete the partial output, end
//
// Answer: "ok RESULT STATE PERCENT MEDIATIME FRAMERATE =DST =ERROR =CLAIMED": the
// operation's bool (for progress: whether the finer progress is known), then the
// transcoder's copy of the task after it: state, the last percent, media time in 100 ns
// units, source frame rate, the output name, the failure text, and the output name the
// worker's run has claimed (TaskTranscoder::ClaimedOutput; empty while none). Texts are UTF-8 after '=', with bytes up to the
// space, '%' and DEL written as %XX. A closed socket (end of file) tells the worker to quit.
//
// While a request runs, the worker may send notices before its answer:
//   claim =NAME        its run has just claimed the output name NAME (OutputClaim), before
//                      writing anything: should the worker die, its parent knows which
//                      temporary to remove.
#pragma once

#include "transcoder/tasks/TaskRecord.h"
#include "transcoder/tasks/TaskTranscoder.h"

#include <cstdint>
#include <optional>
#include <string>

// What a worker answers to every request.
struct WorkerAnswer {
  bool result = false;
  int32_t state = 0;
  int32_t percent = 0;
  TranscodeProgress progress;
  std::u16string dstPath;
  std::u16string errorText;
  std::u16string claimed;  // the worker's TaskTranscoder::ClaimedOutput()
};

std::string EncodeAnswer(const WorkerAnswer& answer);
std::optional<WorkerAnswer> DecodeAnswer(const std::string& line);

// The "claim" notice for an output name, and its reading; nullopt when the line is not one.
std::string EncodeClaimNotice(const std::u16string& claimed);
std::optional<std::u16string> DecodeClaimNotice(const std::string& line);

// The "task" request for a task and thread budget, and its reading; nullopt when the
// line is not one.
std::string EncodeTaskRequest(const DSTranscodeConfig& task, int threads);
struct TaskRequest {
  std::unique_ptr<DSTranscodeConfig> task;
  int threads = 1;
};
std::optional<TaskRequest> DecodeTaskRequest(const std::string& line);

// A text field: '=' then the escaped UTF-8.
std::string EscapeField(const std::u16string& text);
std::optional<std::u16string> UnescapeField(const std::string& field);
