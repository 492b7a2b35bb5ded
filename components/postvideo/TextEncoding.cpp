#include "components/postvideo/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace {

// Among the most frequent characters of Chinese text, in both their simplified and their
// traditional forms where those differ. Text read in the wrong legacy encoding turns into
// rare characters, so the right reading scores far higher.
constexpr std::u32string_view kCommonChinese =
    U"的一是不了人我在有他这這中大来來上个個们們到说說和国國地也子时時道出而要于於就下得可你年生自会會那后後能对對"
    U"着著事其里裡所去行过過家十用发發天如然作方成者多日都三小军軍二无無同么麼经經法当當起与與好看学學进進种種将將"
    U"还還分此心前面又定见見只主没沒公从從知现現开開样樣问問间間意长長边邊话話吗嗎";

char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b = [&](size_t k) { return uint8_t(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return char32_t(s[i++]);
  const int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n && i + k < s.size(); ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  i += size_t(n) + 1;
  return cp;
}

int CommonCharacterScore(std::string_view utf8) {
  int score = 0;
  for (size_t i = 0; i < utf8.size();)
    if (kCommonChinese.find(NextCodePoint(utf8, i)) != std::u32string_view::npos) ++score;
  return score;
}

// UTF-16 text without a byte-order mark: plain text never holds a zero byte, while UTF-16
// holds one in every character below U+0100 (digits, time codes, line breaks of a subtitle
// file). The zeros sit at odd offsets in little-endian text and at even ones in big-endian.
const char* Utf16WithoutMark(std::string_view bytes) {
  size_t even = 0, odd = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\0') ++((i % 2) ? odd : even);
  if (even + odd == 0) return nullptr;
  return odd >= even ? "UTF-16LE" : "UTF-16BE";
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = uint8_t(s[i]);
    int n;
    char32_t min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, min = 0x10000;
    } else {
      return false;
    }
    char32_t cp = c & (0x3F >> n);
    for (int k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const uint8_t t = uint8_t(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += size_t(n) + 1;
  }
  return true;
}

std::optional<std::string> ConvertToUtf8(std::string_view bytes, const char* fromEncoding) {
  iconv_t cd = iconv_open("UTF-8", fromEncoding);
  if (cd == iconv_t(-1)) return std::nullopt;
  std::string out;
  // UTF-8 needs at most 4 bytes per input byte pair for these encodings; grow as needed.
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  size_t written = 0;
  bool ok = true;
  while (inLeft > 0) {
    char* dst = out.data() + written;
    size_t dstLeft = out.size() - written;
    const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    written = size_t(dst - out.data());
    if (r != size_t(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    ok = false;  // EILSEQ or EINVAL: a byte the encoding does not read
    break;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(written);
  return out;
}

std::optional<DecodedText> DecodeSubtitleText(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    std::string_view rest = bytes.substr(3);
    if (!IsValidUtf8(rest)) return std::nullopt;
    return DecodedText{TextEncoding::Utf8, std::string(rest)};
  }
  if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    const bool little = bytes[0] == '\xFF';
    std::optional<std::string> text = ConvertToUtf8(bytes.substr(2), little ? "UTF-16LE" : "UTF-16BE");
    if (!text) return std::nullopt;
    return DecodedText{little ? TextEncoding::Utf16LE : TextEncoding::Utf16BE, std::move(*text)};
  }
  if (const char* utf16 = Utf16WithoutMark(bytes)) {
    std::optional<std::string> text = ConvertToUtf8(bytes, utf16);
    if (!text) return std::nullopt;
    return DecodedText{utf16[6] == 'L' ? TextEncoding::Utf16LE : TextEncoding::Utf16BE, std::move(*text)};
  }
  if (IsValidUtf8(bytes)) return DecodedText{TextEncoding::Utf8, std::string(bytes)};
  std::optional<std::string> gb = ConvertToUtf8(bytes, "GB18030");
  std::optional<std::string> big5 = ConvertToUtf8(bytes, "BIG5");
  if (gb && big5) {
    if (CommonCharacterScore(*big5) > CommonCharacterScore(*gb))
      return DecodedText{TextEncoding::Big5, std::move(*big5)};
    return DecodedText{TextEncoding::Gb18030, std::move(*gb)};
  }
  if (gb) return DecodedText{TextEncoding::Gb18030, std::move(*gb)};
  if (big5) return DecodedText{TextEncoding::Big5, std::move(*big5)};
  return std::nullopt;
}
