#include "components/postvideo/LibassSubtitles.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "components/postvideo/FontResolver.h"
#include "components/postvideo/OverlayBitmap.h"
#include "platform/kernel/Diagnostics.h"

extern "C" {
#include <ass/ass.h>
}

namespace {

// libass speaks through this; its warnings (level <= 2) go to the diagnostics channel.
void LibassMessage(int level, const char* format, va_list args, void*) {
  if (level > 2 || !DiagEnabled(DiagSeverity::Debug)) return;
  char text[512];
  vsnprintf(text, sizeof(text), format, args);
  Diag(DiagSeverity::Debug, "libass: %s", text);
}

// 0xAABBGGRR with AA the opacity -> libass's 0xRRGGBBAA with AA the transparency.
uint32_t ToAssColor(uint32_t color) {
  const uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF, a = color >> 24;
  return (r << 24) | (g << 16) | (b << 8) | (255 - a);
}

constexpr int kBottomCentre = 2;  // VALIGN_SUB | HALIGN_CENTER

// libass lays out an event's whole text again for every picture it shows on, so one huge
// cue (hundreds of thousands of characters) would cost seconds per picture. A picture holds
// at most a few hundred characters of legible subtitle (40 columns by 15 lines at the
// smallest readable size of a 1080-line picture); 4096 bytes is that many in UTF-8 with
// room for ASS override tags, and bounds the work per picture whatever the file holds.
constexpr size_t kMaxEventBytes = 4096;

// `line` cut to kMaxEventBytes at a UTF-8 character boundary.
std::string_view CappedEventLine(std::string_view line) {
  if (line.size() <= kMaxEventBytes) return line;
  size_t end = kMaxEventBytes;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;  // continuation byte
  return line.substr(0, end);
}

}  // namespace

std::unique_ptr<LibassSubtitles> LibassSubtitles::Create(std::string* error) {
  std::unique_ptr<LibassSubtitles> self(new LibassSubtitles);
  self->library_ = ass_library_init();
  if (!self->library_) {
    *error = "libass cannot be initialised";
    return nullptr;
  }
  ass_set_message_cb(self->library_, &LibassMessage, nullptr);
  ass_set_extract_fonts(self->library_, 1);  // fonts embedded in ASS files
  self->renderer_ = ass_renderer_init(self->library_);
  if (!self->renderer_) {
    *error = "libass renderer cannot be initialised";
    return nullptr;
  }
  const std::optional<FontFile> cjk = FontResolver::CjkFont();
  ass_set_fonts(self->renderer_, cjk ? cjk->path.c_str() : nullptr, cjk ? cjk->family.c_str() : "sans-serif",
                ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
  return self;
}

LibassSubtitles::~LibassSubtitles() {
  ReleaseTrack();
  if (renderer_) ass_renderer_done(renderer_);
  if (library_) ass_library_done(library_);
}

void LibassSubtitles::ReleaseTrack() {
  if (track_) ass_free_track(track_);
  track_ = nullptr;
  fileMarginV_.clear();
  styledHeight_ = 0;
}

bool LibassSubtitles::StartStream(const std::string& header, std::string* error) {
  ReleaseTrack();
  track_ = ass_new_track(library_);
  if (!track_) {
    *error = "libass cannot make a track";
    return false;
  }
  if (!header.empty()) ass_process_codec_private(track_, const_cast<char*>(header.data()), int(header.size()));
  if (track_->n_styles == 0) {
    *error = "the subtitle header defines no style";
    ReleaseTrack();
    return false;
  }
  for (int i = 0; i < track_->n_styles; ++i) fileMarginV_.push_back(track_->styles[i].MarginV);
  return true;
}

bool LibassSubtitles::Load(const SubtitleDocument& document, std::string* error) {
  if (!StartStream(document.header, error)) return false;
  for (const SubtitleEvent& event : document.events) AddEvent(event);
  if (track_->n_events == 0) {
    *error = "libass read no subtitle line";
    ReleaseTrack();
    return false;
  }
  return true;
}

void LibassSubtitles::AddEvent(const SubtitleEvent& event) {
  if (!track_ || event.line.empty()) return;
  std::string line(CappedEventLine(event.line));
  if (line.size() < event.line.size())
    Diag(DiagSeverity::Warning, "subtitles: the cue at %lld ms holds %zu bytes; drawing its first %zu",
         static_cast<long long>(event.startMs), event.line.size(), line.size());
  ass_process_chunk(track_, line.data(), int(line.size()), event.startMs, event.durationMs);
}

void LibassSubtitles::FlushEvents() {
  if (track_) ass_flush_events(track_);
}

void LibassSubtitles::Clear() { ReleaseTrack(); }

void LibassSubtitles::SetStyle(const SubtitleStyle& style) {
  style_ = style;
  styled_ = true;
  styledHeight_ = 0;  // applied again at the next picture
}

void LibassSubtitles::ApplyStyle(int pictureHeight) {
  const double scale = track_->PlayResY > 0 ? double(track_->PlayResY) / pictureHeight : 1.0;
  for (int i = 0; i < track_->n_styles; ++i) {
    ASS_Style& s = track_->styles[i];
    if (!style_.family.empty()) {
      char* name = strdup(style_.family.c_str());
      if (name) {
        free(s.FontName);
        s.FontName = name;
      }
    }
    if (style_.pixelHeight > 0) s.FontSize = style_.pixelHeight * scale;
    s.Bold = style_.bold;
    s.Italic = style_.italic;
    s.PrimaryColour = ToAssColor(style_.textColor);
    s.SecondaryColour = s.PrimaryColour;
    s.OutlineColour = ToAssColor(style_.outlineColor);
    s.Alignment = kBottomCentre;
    s.MarginV =
        style_.placement == SubtitlePlacement::AboveBottom ? int(style_.marginY * scale) : fileMarginV_[size_t(i)];
  }
  styledHeight_ = pictureHeight;
  // libass keeps each shown event where it first placed it (so that lines do not jump while
  // on screen) until the renderer is reconfigured; a changed margin must move them now.
  // Changing the line position and setting it back reconfigures it.
  ass_set_line_position(renderer_, 1.0);
  ass_set_line_position(renderer_, 0.0);
}

bool LibassSubtitles::Render(const YV12Picture& picture, int64_t timeMs) {
  if (!track_) return false;
  if (picture.width != frameWidth_ || picture.height != frameHeight_) {
    ass_set_frame_size(renderer_, picture.width, picture.height);
    ass_set_storage_size(renderer_, picture.width, picture.height);
    frameWidth_ = picture.width;
    frameHeight_ = picture.height;
  }
  if (styled_ && styledHeight_ != picture.height) ApplyStyle(picture.height);
  int changed = 0;
  bool drawn = false;
  for (ASS_Image* image = ass_render_frame(renderer_, track_, timeMs, &changed); image; image = image->next) {
    const uint32_t c = image->color;
    const YuvColor color = RgbToYuv(uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8));
    const unsigned opacity = 255 - (c & 0xFF);
    BlendMask(picture, image->bitmap, image->w, image->h, image->stride, image->dst_x, image->dst_y, color, opacity);
    drawn = true;
  }
  return drawn;
}
