/*
 * Builds the graph that copies a source's streams into a new file without decoding them.
 * BuildRemuxGraph runs its steps in a fixed order and stops at the first failure, because each
 * step leaves behind what the next one reads: the splitter's pins for the probe, then probeOut for
 * the mux. The task is also the channel for reporting, as its error text and state are written
 * when the source cannot be used.
 */
#include "transcoder/engine/LosslessBuilder.h"

#include "transcoder/engine/EngineTexts.h"
#include "transcoder/engine/PinHelpers.h"

#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/WString.h"

LosslessBuilder::~LosslessBuilder() {
  StopGraphForTeardown();
  probeOut.Reset();
  probeFilter.Reset();
}

bool LosslessBuilder::BuildRemuxGraph(DSTranscodeConfig& task) {
  return CreateGraph() && AddMp4Source(task) && AddProgressProbe() && AddRemuxMux(task) && AddFileWriter(task);
}

bool LosslessBuilder::AddMp4Source(DSTranscodeConfig& task) {
  // Mode 4 asks for read permission, so a missing file and a forbidden one both end here.
  if (_waccess(task.srcPath.c_str(), 4) != 0) {
    Diag(DiagSeverity::Error, "remux graph: source %s is not readable", WideToUtf8(task.srcPath).c_str());
    task.errorText = kTextSourceReadError;
    task.state = TaskFailed;
    return false;
  }
  ComPtr<IBaseFilter> reader = CreateAndAdd(graph_filters::kFileReader);
  bool ok = reader && LoadFile(reader.Get(), task.srcPath, graph_filters::kFileReader.graphName);
  if (ok) sourceFilter = CreateAndAdd(graph_filters::kMp4Splitter);
  ok = ok && sourceFilter &&
       ConnectPins(FirstOutputPin(reader.Get()).Get(), FirstInputPin(sourceFilter.Get()).Get(),
                   "File Reader -> MPC_mpeg4 spliter");
  if (!ok) {
    // A more exact reason that is already there is kept.
    if (task.errorText.empty()) task.errorText = kTextUnsupportedFormat;
    return false;
  }
  // Without lists to fill, only the pins are sorted. The task keeps the streams found by probing,
  // and AddRemuxMux reads the audio codec name from them.
  ClassifySourcePins(nullptr, nullptr);
  return true;
}

bool LosslessBuilder::AddProgressProbe() {
  if (videoPins.empty()) {
    Diag(DiagSeverity::Error, "remux graph: the splitter offers no video pin");
    return false;
  }
  probeFilter = CreateAndAdd(graph_filters::kProgressProbe);
  if (!probeFilter || !ConnectPins(videoPins[0].Get(), FirstInputPin(probeFilter.Get()).Get(), "video pin -> tempra"))
    return false;
  probeOut = FirstOutputPin(probeFilter.Get());
  return probeOut != nullptr;
}

bool LosslessBuilder::AddRemuxMux(DSTranscodeConfig& task) {
  if (!probeOut) return false;
  muxFilter = CreateAndAdd(graph_filters::kMux);
  if (!muxFilter) return false;
  // Both inputs are looked up before anything is connected, and the audio input must exist even
  // for a source without sound.
  ComPtr<IPin> videoIn = InputPinAt(muxFilter.Get(), 0);
  ComPtr<IPin> audioIn = InputPinAt(muxFilter.Get(), 1);
  if (!videoIn || !audioIn) {
    Diag(DiagSeverity::Error, "remux graph: \"orx muxter\" lacks its two input pins");
    return false;
  }
  if (!ConnectPins(probeOut.Get(), videoIn.Get(), "tempra -> orx muxter input 0")) return false;
  if (!audioPins.empty()) ConnectPins(audioPins[0].Get(), audioIn.Get(), "audio pin -> orx muxter input 1");
  muxOutPin = FirstOutputPin(muxFilter.Get());
  const std::string audioCodec = task.audioStreams.empty() ? std::string() : WideToUtf8(task.audioStreams[0].codec);
  return SendCodecNames(WideToUtf8(task.srcVideoCodec), audioCodec);
}
