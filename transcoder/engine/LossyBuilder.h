// LossyBuilder: the re-encoding graph of a task, and the preview graph of a task being
// configured.
//
// Re-encoding graph: source (reader + splitter, or a source-splitter chosen by the
// container class) -> video decoder chosen by the codec class -> built-in subtitle renderer
// (when the source has subtitle pins) -> post-video filter (crop, scale, overlays; through
// the colour converter when the direct link is refused) -> H.264 or VP8 encoder -> mux input
// 0; the chosen audio pin -> audio decoder chosen by its subtype -> Vorbis encoder -> mux
// input 1; mux -> file writer on dstPath + ".!rx". The encoder's preview pin feeds the
// preview bridge. Every filter is created by CLSID, added under its fixed graph name and
// connected with ConnectDirect only. The task's settings are pushed into the encoders and
// the post-video filter.
//
// A source with audio whose branch cannot be built (no pin, no decoder, a refused
// connection) fails the build with "不支持源文件音频格式": a file without the sound is not
// what the task asked for.
//
// So does a subtitle file or logo picture the post-video filter refuses (the reason from
// RefusedOverlayFileReason): the overlay the task asked for would be missing.
//
// Preview graph: the same up to the post-video filter, which feeds a video renderer; no
// audio, no encoders, no mux.
//
// Teardown order: the graph is stopped first (mux aborted, then Stop), then the preview
// bridge is destroyed, then the filters and pins are released (encoders, subtitle renderer,
// post-video filter, their pins), then the base members.
#pragma once

#include "transcoder/engine/BaseGraphBuilder.h"

#include <memory>

class PreviewBridge;

class LossyBuilder : public BaseGraphBuilder {
 public:
  LossyBuilder();
  // A builder without a graph around an existing post-video filter: all that the live
  // setters of a task being configured reach (tests stand a recording filter in for it).
  explicit LossyBuilder(ComPtr<IBaseFilter> postVideo);
  ~LossyBuilder() override;

  // Builds the graph for task; preview selects the preview graph. Rewrites the task's
  // stream lists and may reset its audioStreamIndex. On failure errorText (and for an
  // unreadable source state 6) says why; the caller destroys the builder.
  bool BuildGraph(DSTranscodeConfig& task, bool preview);

  // Switches the built-in subtitle renderer to stream n; true also without a renderer.
  bool SelectSubtitleLanguage(int n);

  // The filters and pins of the built graph, lent like the base's members.
  const ComPtr<IPin>& VideoDecoderOut() const { return videoDecoderOut; }
  const ComPtr<IBaseFilter>& PostVideoFilter() const { return postVideoFilter; }
  const ComPtr<IBaseFilter>& SubtitleFilter() const { return subtitleFilter; }
  const ComPtr<IBaseFilter>& VideoEncoderFilter() const { return videoEncoderFilter; }
  // The preview bridge: owned by the builder, destroyed after the graph has stopped (see the
  // teardown order above); null when the encoder has no usable preview pin. The preview
  // window borrows it through LossyTranscoder::Bridge only while the scheduler keeps the
  // running transcoder attached to it, and lets go (ClosePreview) before the task ends.
  PreviewBridge* Bridge() const { return previewBridge.get(); }
  // The MPEG splitter: streams are switched by IAMStreamSelect.
  bool StreamSelectMode() const { return streamSelectMode; }

  // Sends the mux the codec names of task ("H264"/"VP8", "VORBIS" when the task has audio
  // streams): at the build and again before a second pass, because Abort clears them.
  bool SendEncodedCodecNames(const DSTranscodeConfig& task);

 private:
  ComPtr<IPin> videoDecoderOut;
  ComPtr<IPin> audioDecoderOut;
  ComPtr<IPin> postVideoOut;
  ComPtr<IPin> subtitleFilterOut;
  ComPtr<IPin> videoEncoderOut;
  ComPtr<IPin> audioEncoderOut;
  ComPtr<IBaseFilter> postVideoFilter;
  ComPtr<IBaseFilter> subtitleFilter;
  ComPtr<IBaseFilter> videoEncoderFilter;
  ComPtr<IBaseFilter> audioEncoderFilter;
  std::unique_ptr<PreviewBridge> previewBridge;
  bool streamSelectMode = false;

  bool AddSource(DSTranscodeConfig& task);
  bool AddVideoDecoder(DSTranscodeConfig& task);
  bool AddAudioDecoder(DSTranscodeConfig& task);
  bool AddSubtitleFilter(DSTranscodeConfig& task, bool preview);
  void ConnectSubtitlePins(DSTranscodeConfig& task);
  bool AddPostVideoFilter();
  bool AddColourConverterBetween(IPin* upstream, IPin* downstream);
  bool AddH264Encoder(ComPtr<IPin>& previewPin);
  bool AddVp8Encoder(ComPtr<IPin>& previewPin);
  bool AddAudioEncoder();
  bool ApplyAudioSettings(const DSTranscodeConfig& task);
  bool ApplyOverlaySettings(const DSTranscodeConfig& task);
  bool AddMux(const DSTranscodeConfig& task);
  // Whether the audio branch reaches the mux: decoder -> Vorbis encoder -> mux input 1.
  bool AudioCarried() const;
  bool AddPreviewRenderer();
  void ConnectPreviewBridge(IPin* previewPin);

  // Why the post-video filter refused the task's subtitle file or logo picture; empty when
  // it took both. A re-encoding build fails with it rather than run without the overlay.
  std::u16string overlayRefusal_;
};

// Outline colours are sent with their opacity halved: a top byte of 0xFF stays, any other
// top byte is shifted right by one bit; the low 24 bits are kept.
uint32_t HalveOpacity(uint32_t colour);
