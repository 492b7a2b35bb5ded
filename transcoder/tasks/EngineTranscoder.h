// EngineTranscoder: the engine's transcoders (LossyTranscoder, LosslessTranscoder) behind
// the scheduler's TaskTranscoder. Every operation is forwarded unchanged; GetProgress adds
// the media time of the progress source and the source's frame rate for progress lines.
//
// Ownership: the adapter owns the engine transcoder; Engine() lends it (for the preview
// window) for as long as the adapter lives.
#pragma once

#include "transcoder/engine/BaseTranscoder.h"
#include "transcoder/tasks/TaskTranscoder.h"

#include <memory>

class EngineTranscoder : public TaskTranscoder {
 public:
  explicit EngineTranscoder(std::unique_ptr<BaseTranscoder> transcoder) : transcoder_(std::move(transcoder)) {}

  bool IsActive() override { return transcoder_->IsActive(); }
  bool Prepare() override { return transcoder_->Prepare(); }
  bool Run() override { return transcoder_->Run(); }
  bool Stop() override { return transcoder_->Stop(); }
  bool Pause() override { return transcoder_->Pause(); }
  bool GetStatus(int32_t& state, int32_t& percent) override { return transcoder_->GetStatus(state, percent); }
  bool IsStalled() override { return transcoder_->IsStalled(); }
  const DSTranscodeConfig& Task() const override { return transcoder_->Task(); }
  std::u16string ClaimedOutput() const override { return transcoder_->ClaimedOutput(); }
  bool GetProgress(TranscodeProgress& progress) override;

  BaseTranscoder& Engine() { return *transcoder_; }

 private:
  std::unique_ptr<BaseTranscoder> transcoder_;
};

// The remuxing transcoder for a task whose losslessMode is 2, the re-encoding one otherwise.
TranscoderFactory EngineTranscoderFactory();
