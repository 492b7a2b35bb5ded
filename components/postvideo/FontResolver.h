// FontResolver: which font file draws the text of a LOGFONTW, found through fontconfig.
//
// The face name (with bold for weights of 600 and more, and italic) is matched by
// fontconfig, which always answers some installed font. When that font cannot draw Chinese
// (no U+4E2D), the CJK fallback is kept beside it: the best installed font for simplified
// Chinese. Text is drawn with the face and falls back to the CJK font glyph by glyph, so
// Chinese text always renders, whatever face the user chose (the program's defaults name
// Windows faces such as "宋体" and "黑体" that are not installed here).
//
// fontconfig's default configuration is used; it is thread-safe.
#pragma once

#include <optional>
#include <string>

#include "platform/dshow/LogFont.h"

struct FontFile {
  std::string path;
  int index = 0;       // face index in a collection
  std::string family;  // the family name fontconfig reports
};

struct ResolvedFont {
  FontFile face;
  std::optional<FontFile> cjkFallback;  // set when `face` has no Chinese glyphs
  int pixelHeight = 36;                 // |lfHeight|, 36 for 0, at most 1024
  bool bold = false;
  bool italic = false;
};

class FontResolver {
 public:
  // Nothing when fontconfig finds no font file at all.
  static std::optional<ResolvedFont> Resolve(const LOGFONTW& font);
  // The best font for simplified Chinese, if one is installed.
  static std::optional<FontFile> CjkFont();
  // The face name of a LOGFONTW in UTF-8 (up to the first zero, at most 32 units).
  static std::string FaceName(const LOGFONTW& font);
};
