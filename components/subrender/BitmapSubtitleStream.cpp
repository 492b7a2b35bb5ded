/*
 * Turns decoded bitmap subtitles into overlays and blends them onto video pictures. Each packet is
 * decoded and its rectangles copied to RGBA under the lock, then filed in a list ordered by start
 * time. Drawing walks that list for the picture's time and scales a rectangle only when it first
 * meets a given picture size. Flushing empties the decoder and the list together, so neither
 * carries anything over to the packets that follow.
 */
#include "components/subrender/BitmapSubtitleStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "components/subrender/SubtitlePacket.h"

namespace {

constexpr int kMaxPieceSide = 4096;  // a subtitle rectangle is never larger than its canvas

// One palettised rectangle as straight RGBA (the palette entries are 0xAARRGGBB).
std::vector<uint8_t> ToRgba(const AVSubtitleRect& rect) {
  // Rows are packed at w * 4 bytes, without the source's linesize padding. Add has already
  // required both planes and sides of 1 to 4096, so this is at most 64 MiB.
  std::vector<uint8_t> rgba(size_t(rect.w) * size_t(rect.h) * 4);
  const auto* palette = reinterpret_cast<const uint32_t*>(rect.data[1]);
  const int colours = std::clamp(rect.nb_colors, 0, 256);
  for (int y = 0; y < rect.h; ++y) {
    const uint8_t* index = rect.data[0] + ptrdiff_t(y) * rect.linesize[0];
    for (int x = 0; x < rect.w; ++x) {
      // An index beyond the rectangle's colour count becomes fully transparent instead of reading
      // past the palette.
      const uint32_t c = index[x] < colours ? palette[index[x]] : 0;
      uint8_t* px = &rgba[(size_t(y) * rect.w + x) * 4];
      // For example, 0x80FF4000 is stored as the bytes FF 40 00 80: red, green, blue, alpha.
      px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c), px[3] = uint8_t(c >> 24);
    }
  }
  return rgba;
}

}  // namespace

std::unique_ptr<SubtitleStream> BitmapSubtitleStream::Create(const SubtitleCodec& codec, std::string* error) {
  std::unique_ptr<BitmapSubtitleStream> self(new BitmapSubtitleStream);
  self->decoder_ = SubtitleDecoder::Open(codec.codec, codec.privateData, kReferenceTimeBase, error);
  if (!self->decoder_) return nullptr;
  return self;
}

void BitmapSubtitleStream::AddPacket(const uint8_t* data, size_t size, int64_t start, int64_t stop) {
  AVPacket* packet = MakeSubtitlePacket(data, size, start, stop);
  if (!packet) return;
  std::lock_guard<std::mutex> hold(mutex_);
  AVSubtitle subtitle;
  if (decoder_->Decode(packet, &subtitle)) {
    // Add copies the pixels it keeps, so the decoder's rectangles can be freed straight
    // afterwards.
    Add(subtitle);
    avsubtitle_free(&subtitle);
  }
  av_packet_free(&packet);
}

void BitmapSubtitleStream::Add(const AVSubtitle& subtitle) {
  const SubtitleSpan span = SpanOf(subtitle);
  // An open subtitle before this one ends where this one starts.
  for (Shown& s : shown_)
    if (s.endMs == INT64_MAX && s.startMs <= span.startMs) s.endMs = span.startMs;
  // Trimming before the insert keeps the list at kMaxShown or fewer. With a new start of 100000
  // ms, a front entry that ended before 70000 goes. An entry still open ends at INT64_MAX, so only
  // the count limit can remove it.
  while (!shown_.empty() && (shown_.size() >= kMaxShown || shown_.front().endMs < span.startMs - kKeepMs))
    shown_.pop_front();
  Shown shown;
  shown.startMs = span.startMs;
  const bool open = subtitle.end_display_time == 0 || subtitle.end_display_time == UINT32_MAX;
  shown.endMs = open ? INT64_MAX : span.startMs + span.durationMs;
  for (unsigned i = 0; i < subtitle.num_rects; ++i) {
    const AVSubtitleRect& rect = *subtitle.rects[i];
    if (rect.type != SUBTITLE_BITMAP || rect.w <= 0 || rect.h <= 0 || rect.w > kMaxPieceSide ||
        rect.h > kMaxPieceSide || !rect.data[0] || !rect.data[1])
      continue;
    Piece piece;
    piece.x = rect.x;
    piece.y = rect.y;
    piece.width = rect.w;
    piece.height = rect.h;
    piece.rgba = ToRgba(rect);
    shown.pieces.push_back(std::move(piece));
  }
  if (shown.pieces.empty()) return;  // only ended the one before
  // Entries with equal starts stay in order of arrival, so the later one is blended on top. Draw's
  // early exit depends on this ordering.
  auto at = std::upper_bound(shown_.begin(), shown_.end(), shown.startMs,
                             [](int64_t start, const Shown& s) { return start < s.startMs; });
  shown_.insert(at, std::move(shown));
}

void BitmapSubtitleStream::Flush() {
  std::lock_guard<std::mutex> hold(mutex_);
  decoder_->Flush();
  shown_.clear();
}

void BitmapSubtitleStream::DrawPiece(Piece& piece, const YV12Picture& picture) {
  if (piece.scaledForWidth != picture.width || piece.scaledForHeight != picture.height) {
    const AVCodecContext* c = decoder_->Context();
    // A decoder that reports no size leaves the picture itself as the canvas, giving a scale of 1.
    // Otherwise a piece 360 wide on a 720 canvas becomes 960 wide in a 1920 picture.
    const int canvasW = c->width > 0 ? c->width : picture.width;
    const int canvasH = c->height > 0 ? c->height : picture.height;
    // Never larger than the picture, wherever the stream's numbers point.
    const int w = int(std::clamp<int64_t>(int64_t(piece.width) * picture.width / canvasW, 1, picture.width));
    const int h = int(std::clamp<int64_t>(int64_t(piece.height) * picture.height / canvasH, 1, picture.height));
    std::vector<uint8_t> scaled(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {  // nearest neighbour: subtitles are flat pictures
      // Doubling 10 rows to 20 makes row 15 read source row 7; as y stays below h, sy stays below
      // the piece's height.
      const int sy = int(int64_t(y) * piece.height / h);
      for (int x = 0; x < w; ++x) {
        const int sx = int(int64_t(x) * piece.width / w);
        std::memcpy(&scaled[(size_t(y) * w + x) * 4], &piece.rgba[(size_t(sy) * piece.width + sx) * 4], 4);
      }
    }
    piece.scaled = OverlayBitmap::FromRgba(scaled.data(), w, h, w * 4);
    // The limits are the positions just outside the left and right edges, so a far-off coordinate
    // still fits an int after the 64-bit product.
    piece.scaledX = int(std::clamp<int64_t>(int64_t(piece.x) * picture.width / canvasW, -w, picture.width));
    piece.scaledY = int(std::clamp<int64_t>(int64_t(piece.y) * picture.height / canvasH, -h, picture.height));
    piece.scaledForWidth = picture.width;
    piece.scaledForHeight = picture.height;
  }
  piece.scaled.BlendInto(picture, piece.scaledX, piece.scaledY);
}

bool BitmapSubtitleStream::Draw(const YV12Picture& picture, int64_t time) {
  // Reference time counts 100 ns units, so 25000000 is 2500 ms.
  const int64_t ms = time / 10000;
  std::lock_guard<std::mutex> hold(mutex_);
  bool drawn = false;
  for (Shown& s : shown_) {
    if (s.startMs > ms) break;
    // The end is exclusive: a subtitle ending at 2500 ms gives way to one starting there. Ends are
    // not sorted, so the walk goes on, whereas the first start in the future ends it.
    if (ms >= s.endMs) continue;
    for (Piece& piece : s.pieces) DrawPiece(piece, picture);
    drawn = true;
  }
  return drawn;
}
