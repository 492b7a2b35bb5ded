/*
 * Holds an editable copy of a task together with the preview graph built from it, and forwards
 * edits to that running graph. BuildPreview must succeed first, or UsePreviewBuilder supply a
 * builder; until then the window, run and Live calls answer false. The usual order is then to
 * attach the video window, set its rectangle, set the event window and run. Live setters obtain
 * their interface through PostVideo, change only the filter and leave the record alone. ApplyTo
 * finally carries the record back to a task.
 */
#include "transcoder/engine/PreviewTaskConfig.h"

#include "components/postvideo/PostVideoInterfaces.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VideoInterfaces.h"

namespace {

// The subtitle placement modes of the post-video filter: bottom centre, custom height.
LONG SubtitleMode(int32_t place) {
  // Only 0 and 1 are translated, to 8 and 12; any other value, such as 5, reaches the filter
  // unchanged.
  if (place == 0) return 8;
  if (place == 1) return 12;
  return place;
}

}  // namespace

PreviewTaskConfig::PreviewTaskConfig(const DSTranscodeConfig& task) {
  Reset();
  CopyFrom(task);
}

// Releases the builder while the record it was built from is still whole.
PreviewTaskConfig::~PreviewTaskConfig() { previewBuilder.reset(); }

bool PreviewTaskConfig::BuildPreview() {
  if (previewBuilder) return false;
  // Copied by value before the build, because BuildGraph works on this very record and may replace
  // both lists.
  const auto probedAudio = audioStreams;
  const auto probedSubtitles = subtitleStreams;
  auto builder = std::make_unique<LossyBuilder>();
  // The builder stays local until the build succeeds, so a failed attempt leaves previewBuilder
  // null and BuildPreview can be called again.
  if (!builder->BuildGraph(*this, true)) return false;
  // The splitter's lists carry names by position but neither codecs nor stream ids.
  if (probedAudio.size() == audioStreams.size())
    for (size_t i = 0; i < audioStreams.size(); ++i) {
      // Entries are matched by position, so equal counts are required: two probed and two listed
      // streams get their codec and id back, while two against three leave the splitter's list as
      // it is. Other fields, such as the names, stay the splitter's.
      audioStreams[i].codec = probedAudio[i].codec;
      audioStreams[i].streamId = probedAudio[i].streamId;
    }
  if (probedSubtitles.size() == subtitleStreams.size())
    for (size_t i = 0; i < subtitleStreams.size(); ++i) {
      subtitleStreams[i].codec = probedSubtitles[i].codec;
      subtitleStreams[i].streamId = probedSubtitles[i].streamId;
    }
  previewBuilder = std::move(builder);
  return true;
}

bool PreviewTaskConfig::AttachVideoWindow(HWND parent) {
  if (!previewBuilder || !previewBuilder->Graph()) return false;
  auto window = previewBuilder->Graph().As<IVideoWindow>();
  if (!window) return false;
  // The owner is set before the child style, and the style is not tried when the owner is refused.
  return SUCCEEDED(window->put_Owner(reinterpret_cast<OAHWND>(parent))) &&
         SUCCEEDED(window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
}

bool PreviewTaskConfig::SetVideoRect(LONG left, LONG top, LONG right, LONG bottom) {
  if (!previewBuilder || !previewBuilder->Graph()) return false;
  auto window = previewBuilder->Graph().As<IVideoWindow>();
  // Converts edges to position and size: (0, 37, 400, 262) becomes x 0, y 37, width 400, height
  // 225.
  return window && SUCCEEDED(window->SetWindowPosition(left, top, right - left, bottom - top));
}

bool PreviewTaskConfig::SetEventWindow(HWND window) {
  if (!previewBuilder || !previewBuilder->Graph()) return false;
  auto events = previewBuilder->Graph().As<IMediaEventEx>();
  // The posted message only says that events are waiting; they stay in the graph's queue until
  // HandlePreviewEvents fetches them.
  return events && SUCCEEDED(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kPreviewEventMessage, 0));
}

bool PreviewTaskConfig::RunPreview() {
  // Run may answer S_FALSE while the graph is still changing state, which counts as success here.
  return previewBuilder && previewBuilder->MediaControl() && SUCCEEDED(previewBuilder->MediaControl()->Run());
}

bool PreviewTaskConfig::LiveSelectAudioStream(int n) {
  return livePreview && previewBuilder && previewBuilder->SelectAudioStream(n);
}

bool PreviewTaskConfig::LiveSelectSubtitleStream(int n) {
  if (!livePreview || !previewBuilder) return false;
  // The graph switches subtitles in one of two ways, and the builder knows which; n goes unchanged
  // to either call.
  return previewBuilder->StreamSelectMode() ? previewBuilder->SelectSubtitleStream(n)
                                            : previewBuilder->SelectSubtitleLanguage(n);
}

void PreviewTaskConfig::HandlePreviewEvents() {
  if (!previewBuilder || !previewBuilder->Graph() || !previewBuilder->MediaSeeking() || !previewBuilder->MediaControl())
    return;
  auto events = previewBuilder->Graph().As<IMediaEventEx>();
  if (!events) return;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // One message can stand for several events, so the queue is drained. The timeout of 0 makes
  // GetEvent return at once when it is empty, which ends the loop without blocking the UI thread.
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    // Each event fetched must have its parameters freed, so this comes before the filter on code;
    // p1 and p2 must not be used afterwards.
    events->FreeEventParams(code, p1, p2);
    if (code != EC_COMPLETE) continue;
    LONGLONG start = 0;
    // A graph stays in the running state after EC_COMPLETE, so seeking to 0 is enough to play the
    // clip again; the stop position is left alone. Only when the seek is refused is the graph
    // stopped and run again, and if that fails too the remaining events stay queued.
    if (SUCCEEDED(previewBuilder->MediaSeeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                               AM_SEEKING_NoPositioning)))
      continue;
    if (FAILED(previewBuilder->MediaControl()->Stop()) || FAILED(previewBuilder->MediaControl()->Run())) return;
  }
}

void PreviewTaskConfig::DetachWindows() {
  if (!previewBuilder || !previewBuilder->Graph()) return;
  // Notification is switched off first, so that stopping posts nothing more to the window. The
  // owner is cleared last, after the graph has stopped drawing, and must be cleared before the
  // parent window is destroyed.
  if (auto events = previewBuilder->Graph().As<IMediaEventEx>()) events->SetNotifyWindow(0, 0, 0);
  if (previewBuilder->MediaControl()) previewBuilder->MediaControl()->Stop();
  if (auto window = previewBuilder->Graph().As<IVideoWindow>()) window->put_Owner(0);
}

void PreviewTaskConfig::ApplyTo(DSTranscodeConfig& task) const {
  // CopyFrom overwrites the whole record, so the task's own lists are moved aside first and put
  // back afterwards.
  auto audio = std::move(task.audioStreams);
  auto subtitles = std::move(task.subtitleStreams);
  task.CopyFrom(*this);
  task.audioStreams = std::move(audio);
  task.subtitleStreams = std::move(subtitles);
}

// The common gate of the post-video setters: a null result makes the caller answer false. With
// needsLive false, a setter still acts when livePreview is cleared, as the logo and declaration
// position setters do.
template <class Itf>
ComPtr<Itf> PreviewTaskConfig::PostVideo(bool needsLive) const {
  if ((needsLive && !livePreview) || !previewBuilder || !previewBuilder->PostVideoFilter()) return {};
  return previewBuilder->PostVideoFilter().As<Itf>();
}

bool PreviewTaskConfig::LiveSetOutputSize(LONG width, LONG height) {
  auto c = PostVideo<IPostVideoControl>(true);
  return c && SUCCEEDED(c->SetOutputSize(width, height));
}

bool PreviewTaskConfig::LiveSetCrop(LONG left, LONG top, LONG right, LONG bottom) {
  auto c = PostVideo<IPostVideoControl>(true);
  // The filter takes left, right, top, bottom, unlike this method's left, top, right, bottom; keep
  // the swap when editing.
  return c && SUCCEEDED(c->SetCrop(left, right, top, bottom));
}

bool PreviewTaskConfig::LiveLoadSubtitle(const std::u16string& path) {
  auto s = PostVideo<IPostVideoSubtitle>(true);
  return s && SUCCEEDED(s->LoadSubtitle(path.c_str(), 0));
}

bool PreviewTaskConfig::LiveClearSubtitle() {
  auto s = PostVideo<IPostVideoSubtitle>(true);
  return s && SUCCEEDED(s->ClearSubtitle());
}

bool PreviewTaskConfig::LiveSetSubtitleFont(const LOGFONTW& font) {
  auto s = PostVideo<IPostVideoSubtitle>(true);
  return s && SUCCEEDED(s->SetSubtitleFont(font));
}

bool PreviewTaskConfig::LiveSetSubtitleColors(uint32_t textColor, uint32_t outlineColor) {
  auto s = PostVideo<IPostVideoSubtitle>(true);
  // The text colour goes first, so a refused outline colour answers false with the new text colour
  // already in place. Only the outline passes through HalveOpacity.
  return s && SUCCEEDED(s->SetSubtitleColor(textColor)) &&
         SUCCEEDED(s->SetSubtitleOutlineColor(HalveOpacity(outlineColor)));
}

bool PreviewTaskConfig::LiveSetSubtitlePlacement(int32_t place, LONG x, LONG y) {
  auto s = PostVideo<IPostVideoSubtitle>(true);
  return s && SUCCEEDED(s->SetSubtitlePlacement(SubtitleMode(place), x, y));
}

bool PreviewTaskConfig::LiveSetSubtitleDelay(LONG delay) {
  auto s = PostVideo<IPostVideoSubtitle>(true);
  return s && SUCCEEDED(s->SetSubtitleDelay(delay));
}

bool PreviewTaskConfig::LiveSetLogoPicture(const std::u16string& path) {
  auto o = PostVideo<IPostVideoOverlay>(true);
  return o && SUCCEEDED(o->SetLogoPicture(path.c_str()));
}

bool PreviewTaskConfig::LiveClearLogo() {
  auto o = PostVideo<IPostVideoOverlay>(true);
  return o && SUCCEEDED(o->ClearLogo());
}

bool PreviewTaskConfig::LiveSetLogoPosition(LONG x, LONG y) {
  auto o = PostVideo<IPostVideoOverlay>(false);
  return o && SUCCEEDED(o->SetLogoPosition(10, x, y));
}

bool PreviewTaskConfig::LiveSetLogoSchedule(bool always, LONG times, LONG seconds) {
  auto o = PostVideo<IPostVideoOverlay>(true);
  // The flag moves to the end: always false, 3 times, 5 seconds is sent as (3, 5, 0).
  return o && SUCCEEDED(o->SetLogoSchedule(times, seconds, always ? 1 : 0));
}

bool PreviewTaskConfig::LiveSetDeclarationText(const std::u16string& text) {
  auto o = PostVideo<IPostVideoOverlay>(true);
  return o && SUCCEEDED(o->SetDeclarationText(text.c_str()));
}

bool PreviewTaskConfig::LiveClearDeclaration() {
  auto o = PostVideo<IPostVideoOverlay>(true);
  return o && SUCCEEDED(o->ClearDeclaration());
}

bool PreviewTaskConfig::LiveSetDeclarationFont(const LOGFONTW& font) {
  auto o = PostVideo<IPostVideoOverlay>(true);
  return o && SUCCEEDED(o->SetDeclarationFont(font));
}

bool PreviewTaskConfig::LiveSetDeclarationColors(uint32_t textColor, uint32_t outlineColor) {
  auto o = PostVideo<IPostVideoOverlay>(true);
  return o && SUCCEEDED(o->SetDeclarationColor(textColor)) &&
         SUCCEEDED(o->SetDeclarationOutlineColor(HalveOpacity(outlineColor)));
}

bool PreviewTaskConfig::LiveSetDeclarationPosition(LONG x, LONG y) {
  auto o = PostVideo<IPostVideoOverlay>(false);
  return o && SUCCEEDED(o->SetDeclarationPosition(10, x, y));
}

bool PreviewTaskConfig::LiveSetDeclarationSchedule(bool always, bool scroll, LONG times, LONG seconds) {
  auto o = PostVideo<IPostVideoOverlay>(true);
  // Scrolling is set before the schedule; if the filter refuses it, the schedule is not sent and
  // the old one stays.
  return o && SUCCEEDED(o->SetDeclarationScroll(-80, scroll ? 1 : 0)) &&
         SUCCEEDED(o->SetDeclarationSchedule(times, seconds, always ? 1 : 0));
}
