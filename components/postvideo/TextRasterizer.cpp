/*
 * Draws a string in two passes: every character first becomes a fill and an outline coverage
 * bitmap at its pen position, then both sets are painted into one-byte masks cropped to their
 * common box and mixed with the two colours. SetFont has to succeed before Draw returns anything,
 * since it opens the faces and fixes their pixel size. The faces also hold the current glyph and
 * transform, which Draw overwrites for each character, so calls on one object must not overlap.
 */
#include "components/postvideo/TextRasterizer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <climits>
#include <vector>

namespace {

constexpr int kMaxCanvasSide = 16384;  // twice the widest output picture; bounds the canvas

// One glyph's fill and outline bitmaps with their positions relative to the pen origin.
struct PlacedGlyph {
  FT_Glyph fill = nullptr;     // FT_BitmapGlyph after rendering
  FT_Glyph outline = nullptr;  // FT_BitmapGlyph after rendering, may be null
  int penX = 0;
};

// Joins surrogate pairs, so the limit counts code points and not UTF-16 units: D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is passed on as it stands.
std::u32string CodePoints(std::u16string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size() && out.size() < kMaxTextCharacters; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    out.push_back(c);
  }
  return out;
}

// Valid only for a glyph that FT_Glyph_To_Bitmap has converted; the cast itself checks nothing.
FT_BitmapGlyph AsBitmap(FT_Glyph g) { return reinterpret_cast<FT_BitmapGlyph>(g); }

// The horizontal extent of a placed glyph's bitmaps.
void Extent(const PlacedGlyph& g, int& left, int& right) {
  for (FT_Glyph part : {g.fill, g.outline}) {
    if (!part) continue;
    const FT_BitmapGlyph b = AsBitmap(part);
    left = std::min(left, g.penX + b->left);
    right = std::max(right, g.penX + b->left + int(b->bitmap.width));
  }
}

// Adds a rendered glyph's coverage into `canvas` (max of the two).
void Paint(std::vector<uint8_t>& canvas, int canvasWidth, int canvasHeight, FT_Glyph glyph, int originX, int originY) {
  if (!glyph) return;
  const FT_BitmapGlyph b = AsBitmap(glyph);
  const FT_Bitmap& bm = b->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
  // FreeType's `top` counts upwards from the baseline while canvas rows count downwards, hence the
  // subtraction.
  const int x0 = originX + b->left, y0 = originY - b->top;
  for (unsigned r = 0; r < bm.rows; ++r) {
    const int y = y0 + int(r);
    if (y < 0 || y >= canvasHeight) continue;
    const uint8_t* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
    for (unsigned c = 0; c < bm.width; ++c) {
      const int x = x0 + int(c);
      if (x < 0 || x >= canvasWidth) continue;
      uint8_t& d = canvas[size_t(y) * canvasWidth + x];
      // The larger value wins because neighbouring outlines overlap: 200 over 100 stays 200, where
      // a sum would wrap to 44 in a byte.
      d = std::max(d, src[c]);
    }
  }
}

}  // namespace

TextRasterizer::TextRasterizer() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) library_ = library;
}

TextRasterizer::~TextRasterizer() {
  // The faces belong to the library, so they must be closed while it still exists.
  CloseFaces();
  if (library_) FT_Done_FreeType(library_);
}

void TextRasterizer::CloseFaces() {
  if (face_) FT_Done_Face(face_);
  if (fallback_) FT_Done_Face(fallback_);
  face_ = fallback_ = nullptr;
}

bool TextRasterizer::SetFont(const ResolvedFont& font, std::string* error) {
  // The old faces go first, so each failure below leaves the object without a font instead of with
  // the previous one.
  CloseFaces();
  if (!library_) {
    *error = "FreeType cannot be initialised";
    return false;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library_, font.face.path.c_str(), font.face.index, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(font.pixelHeight)) != 0) {
    if (face) FT_Done_Face(face);
    *error = "cannot open font file " + font.face.path;
    return false;
  }
  face_ = face;
  // A fallback that fails to open is no error; characters the main face lacks are then drawn as
  // its glyph 0.
  if (font.cjkFallback) {
    FT_Face fallback = nullptr;
    if (FT_New_Face(library_, font.cjkFallback->path.c_str(), font.cjkFallback->index, &fallback) == 0 &&
        FT_Set_Pixel_Sizes(fallback, 0, FT_UInt(font.pixelHeight)) == 0)
      fallback_ = fallback;
    else if (fallback)
      FT_Done_Face(fallback);
  }
  font_ = font;
  return true;
}

std::optional<RgbaPicture> TextRasterizer::Draw(std::u16string_view text, uint32_t textColor, uint32_t outlineColor) {
  if (!face_) return std::nullopt;
  const std::u32string chars = CodePoints(text);
  if (chars.empty()) return std::nullopt;

  const int stroke = std::max(1, font_.pixelHeight / 16);
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(library_, &stroker) != 0) return std::nullopt;
  // The radius is in 1/64 pixel: a height of 40 gives 40 / 16 = 2 pixels, passed as 128.
  FT_Stroker_Set(stroker, stroke * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  // In 16.16 fixed point 0x3666 is about 0.21, so a point 100 units above the baseline moves 21 to
  // the right.
  FT_Matrix shear = {0x10000, 0x3666, 0, 0x10000};  // about 12 degrees

  std::vector<PlacedGlyph> glyphs;
  int extentLeft = INT_MAX, extentRight = INT_MIN;  // of the glyphs placed so far
  long pen = 0;                                     // 26.6
  for (char32_t c : chars) {
    FT_Face face = face_;
    FT_UInt index = FT_Get_Char_Index(face_, c);
    // Index 0 means the face has no such character. If the fallback has none either, index stays 0
    // and the main face's missing-glyph shape is drawn.
    if (index == 0 && fallback_) {
      const FT_UInt other = FT_Get_Char_Index(fallback_, c);
      if (other) face = fallback_, index = other;
    }
    // A face keeps its transform between loads, so null is passed to clear the shear left by an
    // earlier italic font.
    FT_Set_Transform(face, font_.italic ? &shear : nullptr, nullptr);
    // Emboldening and stroking need an outline, so embedded bitmaps are refused. A glyph skipped
    // here does not move the pen.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    // The strength is also in 1/64 pixel: height * 2 is height / 32 pixels, but at least one, so
    // 64 pixels gives 128, or 2 pixels.
    if (font_.bold) FT_Outline_Embolden(&face->glyph->outline, std::max<FT_Pos>(64, font_.pixelHeight * 2));
    PlacedGlyph placed;
    // Only the position drawn at loses its fraction; `pen` keeps it, so rounding does not add up
    // along the line.
    placed.penX = int(pen >> 6);
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph) == 0) {
      FT_Glyph border = nullptr;
      // Works on a copy because each call, on success, replaces the glyph and frees the one it was
      // given. After a failure `border` still holds the last good glyph, which is freed below.
      if (FT_Glyph_Copy(glyph, &border) == 0 && FT_Glyph_StrokeBorder(&border, stroker, 0, 1) == 0 &&
          FT_Glyph_To_Bitmap(&border, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0)
        placed.outline = border;
      else if (border)
        FT_Done_Glyph(border);
      if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0)
        placed.fill = glyph;
      else
        FT_Done_Glyph(glyph);
    }
    if (placed.fill || placed.outline) {
      // A text wider than the canvas is clipped after the last glyph that fits, so a long
      // declaration still draws (and scrolls) its beginning.
      int right = extentRight;
      int left = extentLeft;
      Extent(placed, left, right);
      if (right - left > kMaxCanvasSide) {
        // This glyph never reaches `glyphs`, so the cleanup at the end would miss it.
        if (placed.fill) FT_Done_Glyph(placed.fill);
        if (placed.outline) FT_Done_Glyph(placed.outline);
        break;
      }
      extentLeft = left;
      extentRight = right;
      glyphs.push_back(placed);
    }
    pen += face->glyph->advance.x;
    if ((pen >> 6) > kMaxCanvasSide) break;
  }
  FT_Stroker_Done(stroker);

  // The canvas: every bitmap's box around a common baseline.
  int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;  // y grows downwards
  for (const PlacedGlyph& g : glyphs)
    for (FT_Glyph part : {g.fill, g.outline}) {
      if (!part) continue;
      const FT_BitmapGlyph b = AsBitmap(part);
      minX = std::min(minX, g.penX + b->left);
      maxX = std::max(maxX, g.penX + b->left + int(b->bitmap.width));
      minY = std::min(minY, -b->top);
      maxY = std::max(maxY, -b->top + int(b->bitmap.rows));
    }
  std::optional<RgbaPicture> result;
  // Text that leaves no pixels, such as spaces only, gives a box without area and so no picture.
  if (!glyphs.empty() && maxX > minX && maxY > minY && maxX - minX <= kMaxCanvasSide && maxY - minY <= kMaxCanvasSide) {
    const int w = maxX - minX, h = maxY - minY;
    std::vector<uint8_t> fill(size_t(w) * h), outline(size_t(w) * h);
    for (const PlacedGlyph& g : glyphs) {
      // The shift puts the leftmost and topmost pixels at 0: with minY = -30 the baseline lies on
      // row 30.
      Paint(fill, w, h, g.fill, g.penX - minX, -minY);
      Paint(outline, w, h, g.outline, g.penX - minX, -minY);
    }
    RgbaPicture picture;
    picture.width = w;
    picture.height = h;
    picture.pixels.resize(size_t(w) * h * 4);
    const unsigned textOpacity = textColor >> 24, outlineOpacity = outlineColor >> 24;
    for (size_t i = 0; i < fill.size(); ++i) {
      // Fill over outline, both with straight alpha (0..255 scaled to 0..65025).
      const unsigned af = fill[i] * textOpacity, ao = outline[i] * outlineOpacity;
      // The outline shows only where the fill lets it through: full coverage with text opacity 128
      // and outline opacity 255 gives af = 32640 and aoUnder = 32385, together 65025, which is
      // opaque. The largest product, 65025 * 65025, still fits 32 unsigned bits.
      const unsigned aoUnder = ao * (65025 - af) / 65025;
      const unsigned a = af + aoUnder;
      uint8_t* px = &picture.pixels[i * 4];
      for (int ch = 0; ch < 3; ++ch) {
        const unsigned ct = (textColor >> (8 * ch)) & 0xFF, co = (outlineColor >> (8 * ch)) & 0xFF;
        // Dividing by the combined alpha makes the colour straight again, not premultiplied; a
        // fully transparent pixel would divide by zero.
        px[ch] = a ? uint8_t((ct * af + co * aoUnder) / a) : 0;
      }
      px[3] = uint8_t((a + 127) / 255);
    }
    result = std::move(picture);
  }
  for (PlacedGlyph& g : glyphs) {
    if (g.fill) FT_Done_Glyph(g.fill);
    if (g.outline) FT_Done_Glyph(g.outline);
  }
  return result;
}
