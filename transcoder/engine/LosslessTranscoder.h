// LosslessTranscoder: runs a remuxing task on the graph of LosslessBuilder. Progress comes
// from the progress probe's last sample time. Because the mux cannot report a failed write,
// the free space is checked against the source size before the run and watched during it.
#pragma once

#include "transcoder/engine/BaseTranscoder.h"
#include "transcoder/engine/LosslessBuilder.h"

class LosslessTranscoder : public BaseTranscoder {
 public:
  explicit LosslessTranscoder(const DSTranscodeConfig& task) : BaseTranscoder(task, false) {}

  bool Prepare() override;
  bool Stop() override;
  bool GetStatus(int32_t& stateOut, int32_t& percentOut) override;
  // Never reports a stalled copy; reports a disk that has run out of space.
  bool IsStalled() override;
  // The progress probe's last sample time and the frame rate of the source's first video pin.
  bool GetMediaProgress(int64_t& mediaTime, double& frameRate) override;

  // The builder, owned by the transcoder from Prepare on (null before); lent for reading.
  LosslessBuilder* Builder() const { return static_cast<LosslessBuilder*>(GraphBuilder()); }

 protected:
  int64_t RequiredFreeSpaceMB() override;
};
