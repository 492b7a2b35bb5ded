// TextRasterizer: one line of text drawn with FreeType into an RGBA picture: the glyphs
// filled with the text colour over their outline (a stroke of max(1, height / 16) pixels)
// in the outline colour, each with its own opacity (the colours' high bytes). Glyphs the
// face lacks come from the CJK fallback face. Bold is made by emboldening the outlines,
// italic by shearing them.
//
// The faces are opened once per font (SetFont); one rasterizer per thread of use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "components/postvideo/FontResolver.h"
#include "components/postvideo/PictureFile.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

constexpr size_t kMaxTextCharacters = 1024;  // a declaration is one line; bounds the canvas

class TextRasterizer {
 public:
  TextRasterizer();
  ~TextRasterizer();
  TextRasterizer(const TextRasterizer&) = delete;
  TextRasterizer& operator=(const TextRasterizer&) = delete;

  // Opens the faces of `font`; false with *error when the face cannot be opened (the
  // rasterizer then has no font).
  bool SetFont(const ResolvedFont& font, std::string* error);
  bool HasFont() const { return face_ != nullptr; }

  // The text (UTF-16, line breaks drawn as spaces, at most kMaxTextCharacters, clipped at
  // the canvas limit of 16384 pixels); nothing when there is no font or nothing to draw.
  std::optional<RgbaPicture> Draw(std::u16string_view text, uint32_t textColor, uint32_t outlineColor);

 private:
  void CloseFaces();

  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  FT_FaceRec_* fallback_ = nullptr;
  ResolvedFont font_;
};
