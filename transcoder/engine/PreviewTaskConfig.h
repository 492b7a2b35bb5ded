// PreviewTaskConfig: the working copy of a task being configured. It is a task record that
// also owns a preview graph (a LossyBuilder built in preview mode, ending in a video
// renderer) and carries the livePreview flag.
//
// The configuration dialog attaches the renderer's video window to one of its widgets,
// makes itself the graph's event window (message 1037, delivered as a queued event on the
// UI thread) and runs the graph; HandlePreviewEvents rewinds it at its end so that the clip
// plays in a loop. The pages write each change into the record and push what the preview can
// show at once through the Live* setters, each a thin call on one of the post-video filter's
// interfaces; a setter answers false when the builder, the filter, the interface or (except
// for the two position setters) livePreview is missing, or when the filter refuses.
//
// Ownership: the preview graph's builder is owned by this record, from BuildPreview (or
// UsePreviewBuilder) to the record's destruction, which stops the graph; the pages and the
// dialog reach the graph only through the calls below, never the builder itself. Everything
// runs on the UI thread.
#pragma once

#include "transcoder/engine/LossyBuilder.h"
#include "transcoder/tasks/TaskRecord.h"

#include "platform/dshow/Window.h"

#include <memory>

// The message a preview graph posts to its event window.
inline constexpr UINT kPreviewEventMessage = 1037;

class PreviewTaskConfig : public DSTranscodeConfig {
 public:
  explicit PreviewTaskConfig(const DSTranscodeConfig& task);
  ~PreviewTaskConfig();
  PreviewTaskConfig(const PreviewTaskConfig&) = delete;
  PreviewTaskConfig& operator=(const PreviewTaskConfig&) = delete;

  // Builds the preview graph of this record; false when one exists or the build failed.
  // The probed stream lists (codecs, stream ids) are kept when the splitter lists as many
  // streams, so that the pages' indices still name the splitter's streams.
  bool BuildPreview();
  bool AttachVideoWindow(HWND parent);
  bool SetVideoRect(LONG left, LONG top, LONG right, LONG bottom);
  bool SetEventWindow(HWND window);
  // IMediaControl::Run of the preview graph; false without a graph or when it refuses.
  bool RunPreview();
  void HandlePreviewEvents();
  // Stops the graph and detaches the event and video windows (a dialog closing while its
  // preview plays); the builder stays.
  void DetachWindows();

  // Copies the user's settings into task: everything but the stream lists, which stay the
  // task's own (the preview build may have replaced this record's lists by the splitter's).
  void ApplyTo(DSTranscodeConfig& task) const;

  bool LiveSetOutputSize(LONG width, LONG height);
  bool LiveSetCrop(LONG left, LONG top, LONG right, LONG bottom);
  bool LiveLoadSubtitle(const std::u16string& path);
  bool LiveClearSubtitle();
  bool LiveSetSubtitleFont(const LOGFONTW& font);
  bool LiveSetSubtitleColors(uint32_t textColor, uint32_t outlineColor);
  bool LiveSetSubtitlePlacement(int32_t place, LONG x, LONG y);
  bool LiveSetSubtitleDelay(LONG delay);
  bool LiveSetLogoPicture(const std::u16string& path);
  bool LiveClearLogo();
  bool LiveSetLogoPosition(LONG x, LONG y);
  bool LiveSetLogoSchedule(bool always, LONG times, LONG seconds);
  bool LiveSetDeclarationText(const std::u16string& text);
  bool LiveClearDeclaration();
  bool LiveSetDeclarationFont(const LOGFONTW& font);
  bool LiveSetDeclarationColors(uint32_t textColor, uint32_t outlineColor);
  bool LiveSetDeclarationPosition(LONG x, LONG y);
  bool LiveSetDeclarationSchedule(bool always, bool scroll, LONG times, LONG seconds);
  // The source's n-th audio / subtitle stream in the preview graph (subtitles through the
  // splitter's stream selection or the built-in renderer's language, as the graph has them).
  bool LiveSelectAudioStream(int n);
  bool LiveSelectSubtitleStream(int n);

  // True while a preview graph exists.
  bool HasPreview() const { return previewBuilder != nullptr; }
  // Replaces the preview graph by builder (null: none), as BuildPreview would; tests stand
  // in a builder around a recording post-video filter.
  void UsePreviewBuilder(std::unique_ptr<LossyBuilder> builder) { previewBuilder = std::move(builder); }

  bool livePreview = true;

 private:
  std::unique_ptr<LossyBuilder> previewBuilder;

  // The post-video filter's interface Itf, or null when the setter may not act.
  template <class Itf>
  ComPtr<Itf> PostVideo(bool needsLive) const;
};
