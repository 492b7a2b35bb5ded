#include "transcoder/tasks/EngineTranscoder.h"

#include "transcoder/engine/LosslessTranscoder.h"
#include "transcoder/engine/LossyTranscoder.h"

#include "components/postvideo/PostVideoInterfaces.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaType.h"
#include "probe/ITempra.h"

namespace {

// Frames per second of the video on pin's connection; 0 when it does not say.
double FrameRateOf(IPin* pin) {
  AM_MEDIA_TYPE type{};
  if (!pin || FAILED(pin->ConnectionMediaType(&type))) return 0.0;
  REFERENCE_TIME frame = 0;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    frame = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
  else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    frame = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
  FreeMediaType(type);
  return frame > 0 ? 1e7 / static_cast<double>(frame) : 0.0;
}

}  // namespace

bool EngineTranscoder::GetProgress(TranscodeProgress& progress) {
  if (auto* lossy = dynamic_cast<LossyTranscoder*>(transcoder_.get())) {
    LossyBuilder* graph = lossy->Builder();
    if (!graph || !graph->PostVideoFilter()) return false;
    ComPtr<IPostVideoControl> postVideo = graph->PostVideoFilter().As<IPostVideoControl>();
    LONGLONG t = 0;
    if (!postVideo || FAILED(postVideo->GetMediaTime(&t))) return false;
    progress.mediaTime = t;
    progress.frameRate = FrameRateOf(graph->VideoDecoderOut().Get());
    return true;
  }
  auto* remux = static_cast<LosslessTranscoder*>(transcoder_.get());
  LosslessBuilder* graph = remux->Builder();
  ComPtr<ITempra> probe = graph && graph->ProbeFilter() ? graph->ProbeFilter().As<ITempra>() : nullptr;
  REFERENCE_TIME t = 0;
  if (!probe || FAILED(probe->GetLastSampleTime(&t))) return false;
  progress.mediaTime = t;
  progress.frameRate = graph->VideoPins().empty() ? 0.0 : FrameRateOf(graph->VideoPins().front().Get());
  return true;
}

TranscoderFactory EngineTranscoderFactory() {
  return [](const DSTranscodeConfig& task) -> std::unique_ptr<TaskTranscoder> {
    std::unique_ptr<BaseTranscoder> engine;
    if (task.losslessMode == LosslessChosen)
      engine = std::make_unique<LosslessTranscoder>(task);
    else
      engine = std::make_unique<LossyTranscoder>(task);
    return std::make_unique<EngineTranscoder>(std::move(engine));
  };
}
