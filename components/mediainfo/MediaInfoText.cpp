/*
 * Turns the parser's text fields into numbers without throwing on bad input: text that starts with
 * no digit gives 0, and the two integer results are capped at INT32_MAX.
 */
#include "components/mediainfo/MediaInfoText.h"

#include <climits>
#include <cmath>
#include <cwchar>

namespace kelp {

int32_t LeadingNumber(const std::wstring& text) {
  int64_t value = 0;
  bool any = false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    any = true;
    value = value * 10 + (c - L'0');
    // Checked after each digit, so a long run of digits returns before the 64-bit value can
    // overflow.
    if (value > INT32_MAX) return INT32_MAX;
  }
  return any ? static_cast<int32_t>(value) : 0;
}

double Decimal(const std::wstring& text) {
  // Parsed by hand: std::wcstod follows the process locale's decimal separator.
  double value = 0, scale = 0;
  for (wchar_t c : text) {
    if (c == L'.' && scale == 0) {
      scale = 1;
    } else if (c >= L'0' && c <= L'9') {
      // A scale of 0 means no point yet: "25.5" reaches 25, then adds 5 * 0.1.
      if (scale == 0) {
        value = value * 10 + (c - L'0');
      } else {
        scale /= 10;
        value += (c - L'0') * scale;
      }
    } else {
      break;
    }
  }
  return std::isfinite(value) ? value : 0;
}

int32_t DecimalThousandths(const std::wstring& text) {
  const double value = std::round(Decimal(text) * 1000);
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace kelp
