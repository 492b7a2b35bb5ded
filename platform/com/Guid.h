// GUIDs in the Windows memory layout.
//
// A GUID is 16 bytes: a 32-bit Data1, two 16-bit fields and 8 single bytes, each integer
// stored little-endian (this platform is little-endian, as Windows is). File formats and
// media-type blocks copy GUIDs byte for byte, so the layout is fixed by static_asserts.
//
// Text form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": the first three groups are Data1..Data3
// as numbers, the last two groups are Data4's bytes in order. MakeGuid parses that form at
// compile time (braces optional); a malformed literal stops the compilation when the result
// is needed as a constant. Declare GUID constants as
//     constexpr GUID CLSID_Something = MakeGuid("...");
// at namespace scope: a const variable has internal linkage, so no shared symbol is emitted
// that would pin a plugin in memory.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");
static_assert(offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 && offsetof(GUID, Data4) == 8,
              "GUID fields must be packed as on Windows");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;
using LPIID = IID*;

using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// Orders GUIDs as their text forms sort.
constexpr std::strong_ordering operator<=>(const GUID& a, const GUID& b) {
  if (auto c = a.Data1 <=> b.Data1; c != 0) return c;
  if (auto c = a.Data2 <=> b.Data2; c != 0) return c;
  if (auto c = a.Data3 <=> b.Data3; c != 0) return c;
  for (int i = 0; i < 8; ++i)
    if (auto c = a.Data4[i] <=> b.Data4[i]; c != 0) return c;
  return std::strong_ordering::equal;
}

namespace orx::guid_detail {

template <class Char>
constexpr int HexDigit(Char c) {
  if (c >= Char('0') && c <= Char('9')) return int(c - Char('0'));
  if (c >= Char('a') && c <= Char('f')) return int(c - Char('a')) + 10;
  if (c >= Char('A') && c <= Char('F')) return int(c - Char('A')) + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false on a non-hex character.
template <class Char>
constexpr bool ReadHex(std::basic_string_view<Char> text, size_t pos, int digits, uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(text[pos + i]);
    if (d < 0) return false;
    value = (value << 4) | uint32_t(d);
  }
  return true;
}

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", optionally in braces (required when
// `bracesRequired`). Nothing may precede or follow.
template <class Char>
constexpr bool Parse(std::basic_string_view<Char> text, bool bracesRequired, GUID& out) {
  constexpr size_t kBareLength = 36;  // 32 hex digits and 4 dashes
  if (text.size() == kBareLength + 2 && text.front() == Char('{') && text.back() == Char('}'))
    text = text.substr(1, kBareLength);
  else if (bracesRequired || text.size() != kBareLength)
    return false;
  for (size_t dash : {8u, 13u, 18u, 23u})
    if (text[dash] != Char('-')) return false;

  uint32_t v = 0;
  GUID g{};
  if (!ReadHex(text, 0, 8, v)) return false;
  g.Data1 = v;
  if (!ReadHex(text, 9, 4, v)) return false;
  g.Data2 = uint16_t(v);
  if (!ReadHex(text, 14, 4, v)) return false;
  g.Data3 = uint16_t(v);
  constexpr size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePos[i], 2, v)) return false;
    g.Data4[i] = uint8_t(v);
  }
  out = g;
  return true;
}

}  // namespace orx::guid_detail

// Parses a GUID literal; braces are optional. Meant for constants: in a constant expression a
// malformed literal is a compile error; at run time it throws std::invalid_argument.
constexpr GUID MakeGuid(std::string_view text) {
  GUID g{};
  if (!orx::guid_detail::Parse(text, false, g)) throw std::invalid_argument("malformed GUID literal");
  return g;
}

constexpr GUID GUID_NULL{};
constexpr CLSID CLSID_NULL{};
constexpr IID IID_NULL{};

inline constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex) and a terminator. Answers
// the characters written including the terminator (39), or 0 when cchMax is below 39 (the
// buffer is then left untouched).
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cchMax);

// The same text as StringFromGUID2, as an owned string.
std::u16string GuidToString(REFGUID guid);

// Parse "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces required, either case).
// S_OK; CO_E_CLASSSTRING for any other text (also a null string), with *out set to
// GUID_NULL; E_INVALIDARG for a null out pointer.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID out);
HRESULT IIDFromString(LPCOLESTR text, LPIID out);

template <>
struct std::hash<GUID> {
  size_t operator()(const GUID& g) const noexcept {
    uint64_t halves[2];
    std::memcpy(halves, &g, sizeof halves);
    return std::hash<uint64_t>{}(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
  }
};
