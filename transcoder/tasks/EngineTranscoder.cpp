/*
 * Picks the engine transcoder that suits a task and wraps it in the adapter the scheduler drives,
 * which also supplies media time and frame rate.
 */
#include "transcoder/tasks/EngineTranscoder.h"

#include "transcoder/engine/LosslessTranscoder.h"
#include "transcoder/engine/LossyTranscoder.h"

bool EngineTranscoder::GetProgress(TranscodeProgress& progress) {
  return transcoder_->GetMediaProgress(progress.mediaTime, progress.frameRate);
}

TranscoderFactory EngineTranscoderFactory() {
  return [](const DSTranscodeConfig& task) -> std::unique_ptr<TaskTranscoder> {
    std::unique_ptr<BaseTranscoder> engine;
    if (task.losslessMode == LosslessChosen)
      engine = std::make_unique<LosslessTranscoder>(task);
    else
      engine = std::make_unique<LossyTranscoder>(task);
    // The adapter takes over the engine, so the returned pointer owns both.
    return std::make_unique<EngineTranscoder>(std::move(engine));
  };
}
