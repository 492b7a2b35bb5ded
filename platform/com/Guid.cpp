/*
 * Converts GUIDs to and from braced text. Formatting writes the fields as hex into a caller's
 * buffer, and the string version wraps it; both parsing functions share one helper, which leaves
 * checking the form to the header's parser.
 */
#include "platform/com/Guid.h"

namespace {

constexpr int kGuidTextChars = 38;  // "{" + 36 + "}"

size_t TextLength(LPCOLESTR text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

HRESULT GuidFromString(LPCOLESTR text, GUID* out) {
  if (!out) return E_INVALIDARG;
  *out = GUID_NULL;
  // The result is already GUID_NULL here and Parse writes it only on success, so a failure leaves
  // GUID_NULL.
  if (!text) return CO_E_CLASSSTRING;
  std::u16string_view view(text, TextLength(text));
  return orx::guid_detail::Parse(view, true, *out) ? S_OK : CO_E_CLASSSTRING;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax) {
  if (!buffer || cchMax < kGuidTextChars + 1) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  int pos = 0;
  auto put = [&](uint32_t value, int digits) {
    // Highest digit first, keeping leading zeros: put(0x1A, 4) shifts by 12, 8, 4 and 0 and writes
    // 001A.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) buffer[pos++] = char16_t(kHex[(value >> shift) & 0xF]);
  };
  buffer[pos++] = u'{';
  put(guid.Data1, 8);
  buffer[pos++] = u'-';
  put(guid.Data2, 4);
  buffer[pos++] = u'-';
  put(guid.Data3, 4);
  buffer[pos++] = u'-';
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  buffer[pos++] = u'-';
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  buffer[pos++] = u'}';
  buffer[pos++] = 0;
  return pos;
}

std::u16string GuidToString(REFGUID guid) {
  char16_t text[kGuidTextChars + 1];
  StringFromGUID2(guid, text, kGuidTextChars + 1);
  // The explicit length drops the terminator.
  return std::u16string(text, kGuidTextChars);
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out) { return GuidFromString(text, out); }

HRESULT IIDFromString(LPCOLESTR text, LPIID out) { return GuidFromString(text, out); }
