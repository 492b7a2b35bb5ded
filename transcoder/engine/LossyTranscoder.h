// LossyTranscoder: runs a re-encoding task on the graph of LossyBuilder. Progress comes
// from the post-video filter's media time; a two-pass H.264 task runs the graph a second
// time after the first pass completes; IsStalled watches the free space and the growth of
// the temporary output.
#pragma once

#include "transcoder/engine/BaseTranscoder.h"
#include "transcoder/engine/LossyBuilder.h"

class LossyTranscoder : public BaseTranscoder {
 public:
  explicit LossyTranscoder(const DSTranscodeConfig& task) : BaseTranscoder(task, true) {}

  bool Prepare() override;
  bool Stop() override;
  bool GetStatus(int32_t& stateOut, int32_t& percentOut) override;
  bool IsStalled() override;
  // The post-video filter's media time and the frame rate of the decoded video.
  bool GetMediaProgress(int64_t& mediaTime, double& frameRate) override;

  // The builder, owned by the transcoder from Prepare on (null before); lent for reading.
  LossyBuilder* Builder() const { return static_cast<LossyBuilder*>(GraphBuilder()); }
  // The preview window's bridge, owned by the builder and so by this transcoder; null
  // without a builder or a bridge. The preview window borrows it between AttachTranscoder
  // and ClosePreview, which the scheduler calls before it releases the transcoder.
  PreviewBridge* Bridge() const { return Builder() ? Builder()->Bridge() : nullptr; }

 private:
  // The second pass: encoder pass 2, rewind, codec names again, a new event thread, Run.
  bool RestartSecondPass();

  uint64_t lastTempSize = 0;  // the temporary output's size at the last IsStalled
};
