// Subtitle text to UTF-8, with the encoding detected from the bytes:
//   1. a byte-order mark decides: UTF-8, UTF-16LE or UTF-16BE (the mark is dropped);
//   2. without one, text that holds zero bytes is UTF-16, little-endian when the zeros sit
//      mostly at odd offsets (ASCII characters, always present in time codes), else
//      big-endian;
//   3. otherwise text that is valid UTF-8 is UTF-8;
//   4. otherwise it is one of the legacy Chinese encodings: the bytes are converted as
//      GB18030 and as Big5 (iconv), each conversion that succeeds is scored by how many of
//      its characters are among the most common Chinese characters (simplified and
//      traditional forms), and the higher score wins (GB18030 on a tie, since GB18030 also
//      reads plain GBK/GB2312).
// Text that none of these reads is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Gb18030, Big5 };

struct DecodedText {
  TextEncoding encoding;
  std::string utf8;
};

std::optional<DecodedText> DecodeSubtitleText(std::string_view bytes);

// Converts with iconv; nothing when iconv refuses any byte.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, const char* fromEncoding);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);
