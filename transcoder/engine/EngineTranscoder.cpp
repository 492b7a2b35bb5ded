/*
 * Chooses the engine by losslessMode, wraps it behind the scheduler's interface, and passes on the
 * media time the engine last noted.
 */
#include "transcoder/engine/EngineTranscoder.h"

#include "transcoder/engine/LosslessTranscoder.h"
#include "transcoder/engine/LossyTranscoder.h"

bool EngineTranscoder::GetProgress(TranscodeProgress& progress) {
  // Nothing but mediaTime is written, and the answer is true regardless.
  progress.mediaTime = transcoder_->LastMediaTime();
  return true;
}

std::unique_ptr<TaskTranscoder> MakeEngineTranscoder(const DSTranscodeConfig& task) {
  if (task.losslessMode == LosslessChosen)
    return std::make_unique<EngineTranscoder>(std::make_unique<LosslessTranscoder>(task));
  return std::make_unique<EngineTranscoder>(std::make_unique<LossyTranscoder>(task));
}
