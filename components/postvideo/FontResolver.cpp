/*
 * Turns a LOGFONTW into a font file on disk plus the pixel height and style flags to draw with.
 * Resolve builds a fontconfig pattern from the face name, weight and slant and hands it to Match,
 * which reports the file and whether it holds the probe character. When it does not, CjkFont runs
 * a second match by language and character, and its answer becomes the fallback. No state is kept
 * between calls, so each one asks fontconfig afresh.
 */
#include "components/postvideo/FontResolver.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/kernel/WString.h"

namespace {

constexpr FcChar32 kProbeCharacter = 0x4E2D;  // 中
constexpr int kDefaultPixelHeight = 36;       // the program's default fonts are 36 pixels high
constexpr int kMaxPixelHeight = 1024;         // beyond any picture; bounds the glyph bitmaps

// Runs the match for `pattern` (consumed) and answers the file it names.
std::optional<FontFile> Match(FcPattern* pattern, bool* coversChinese) {
  // FcFontMatch expects both substitutions to have run: the first applies the configuration's
  // rules, the second fills in what is still unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<FontFile> file;
  FcChar8* path = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
    file.emplace();
    // The string belongs to `match`, so it is copied before FcPatternDestroy(match) frees it.
    file->path = reinterpret_cast<const char*>(path);
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) file->index = index;
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
      file->family = reinterpret_cast<const char*>(family);
    FcCharSet* charset = nullptr;
    if (coversChinese)
      *coversChinese = FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
                       FcCharSetHasChar(charset, kProbeCharacter);
  }
  FcPatternDestroy(match);
  return file;
}

}  // namespace

std::string FontResolver::FaceName(const LOGFONTW& font) {
  size_t length = 0;
  while (length < LF_FACESIZE && font.lfFaceName[length]) ++length;
  return WideToUtf8(std::u16string_view(font.lfFaceName, length));
}

std::optional<FontFile> FontResolver::CjkFont() {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcLangSet* langs = FcLangSetCreate();
  FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
  FcPatternAddLangSet(pattern, FC_LANG, langs);
  FcLangSetDestroy(langs);
  FcCharSet* chars = FcCharSetCreate();
  FcCharSetAddChar(chars, kProbeCharacter);
  FcPatternAddCharSet(pattern, FC_CHARSET, chars);
  FcCharSetDestroy(chars);
  bool chinese = false;
  std::optional<FontFile> file = Match(pattern, &chinese);
  // A match can be won by a font without the probe character, which is refused here; the flag also
  // stays false when no file was found.
  if (!chinese) return std::nullopt;
  return file;
}

std::optional<ResolvedFont> FontResolver::Resolve(const LOGFONTW& font) {
  ResolvedFont resolved;
  // Widened to 64 bits so that the most negative lfHeight has an absolute value: -2147483648
  // becomes 2147483648 and is cut to 1024, while -20 gives 20.
  const long long height = std::llabs(static_cast<long long>(font.lfHeight));
  resolved.pixelHeight = height == 0 ? kDefaultPixelHeight : int(std::min<long long>(height, kMaxPixelHeight));
  resolved.bold = font.lfWeight >= 600;
  resolved.italic = font.lfItalic != 0;

  FcPattern* pattern = FcPatternCreate();
  const std::string face = FaceName(font);
  if (!face.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, resolved.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, resolved.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  bool chinese = false;
  std::optional<FontFile> file = Match(pattern, &chinese);
  if (!file) {
    file = CjkFont();
    // CjkFont answers only fonts that passed the probe, so a hit here needs no fallback of its
    // own.
    chinese = file.has_value();
  }
  if (!file) return std::nullopt;
  resolved.face = std::move(*file);
  if (!chinese) resolved.cjkFallback = CjkFont();
  return resolved;
}
