// EngineTranscoder: the scheduler's view (TaskTranscoder) of the engine's transcoders. It
// owns a LossyTranscoder, or a LosslessTranscoder for a task whose losslessMode is 2, and
// forwards each operation to it unchanged. MakeEngineTranscoder is the factory the program
// and orx-transcode hand their scheduler.
#pragma once

#include "transcoder/engine/BaseTranscoder.h"
#include "transcoder/tasks/TaskTranscoder.h"

#include <memory>

class EngineTranscoder final : public TaskTranscoder {
 public:
  explicit EngineTranscoder(std::unique_ptr<BaseTranscoder> transcoder) : transcoder_(std::move(transcoder)) {}

  bool IsActive() override { return transcoder_->IsActive(); }
  bool Prepare() override { return transcoder_->Prepare(); }
  bool Run() override { return transcoder_->Run(); }
  bool Stop() override { return transcoder_->Stop(); }
  bool Pause() override { return transcoder_->Pause(); }
  bool GetStatus(int32_t& state, int32_t& percent) override { return transcoder_->GetStatus(state, percent); }
  bool IsStalled() override { return transcoder_->IsStalled(); }
  const DSTranscodeConfig& Task() const override { return *transcoder_; }
  bool GetProgress(TranscodeProgress& progress) override;

  BaseTranscoder& Engine() const { return *transcoder_; }

 private:
  std::unique_ptr<BaseTranscoder> transcoder_;
};

// The transcoder for a copy of task: remuxing for losslessMode 2, else re-encoding.
std::unique_ptr<TaskTranscoder> MakeEngineTranscoder(const DSTranscodeConfig& task);
