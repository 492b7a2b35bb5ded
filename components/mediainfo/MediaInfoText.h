// Text helpers of the media-information library: libmediainfo answers wide strings
// (UTF-32 wchar_t on this platform); the block holds UTF-16 in fixed areas.
#pragma once

#include <cstdint>
#include <string>

namespace kelp {

// Copies text into a fixed area of capacity units as UTF-16, cutting it at a character
// boundary so that the area always ends with a terminator.
template <size_t N>
void CopyText(const std::wstring& text, char16_t (&area)[N]) {
  size_t out = 0;
  for (wchar_t wc : text) {
    const uint32_t c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;  // not a character
    if (c >= 0x10000) {
      if (out + 2 >= N) break;
      area[out++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      area[out++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      if (out + 1 >= N) break;
      area[out++] = static_cast<char16_t>(c);
    }
  }
  area[out] = 0;
}

// The integer that a field starts with ("48000", "4352 (0x1100)", "44100 / 22050"),
// 0 when it starts with none; saturates at INT32_MAX.
int32_t LeadingNumber(const std::wstring& text);

// A decimal field ("1000.000") as a double, 0 when it is not a number.
double Decimal(const std::wstring& text);

// A decimal field times 1000, rounded ("25.000" gives 25000), 0 when it is not a number.
int32_t DecimalThousandths(const std::wstring& text);

}  // namespace kelp
