// LosslessBuilder: the remuxing graph of a task whose source may be copied without
// re-encoding — file reader -> MP4 splitter -> progress probe ("tempra") on the first video
// pin -> mux input 0, the first audio pin -> mux input 1, mux -> file writer on the
// temporary output file. The probe lets the transcoder measure progress.
//
// The destructor stops the graph (aborting the mux first) before anything is released, so
// no streaming thread is still running in a filter whose references go away; then it
// releases probeOut, probeFilter and the base members.
#pragma once

#include "transcoder/engine/BaseGraphBuilder.h"

class LosslessBuilder : public BaseGraphBuilder {
 public:
  LosslessBuilder() = default;
  ~LosslessBuilder() override;

  // Builds the graph for task (the transcoder's copy). On failure the task's errorText (and
  // for an unreadable source its state 6) says why; the caller destroys the builder. The
  // task's stream lists are left as they are.
  bool BuildRemuxGraph(DSTranscodeConfig& task);

  // The progress probe, queried for ITempra; lent like the base's members.
  const ComPtr<IBaseFilter>& ProbeFilter() const { return probeFilter; }

 private:
  ComPtr<IBaseFilter> probeFilter;
  ComPtr<IPin> probeOut;

  bool AddMp4Source(DSTranscodeConfig& task);
  bool AddProgressProbe();
  bool AddRemuxMux(DSTranscodeConfig& task);
};
