// UTF-8 <-> UTF-16 conversion, UTF-16 printf-style formatting and comparisons.
#include "platform/kernel/WString.h"

#include <cstdio>
#include <cstring>

namespace {

// Converts text between UTF-8 and UTF-16, expands printf-style formats into UTF-16 and compares or
// case-maps UTF-16 text. One decoder and one encoder serve both the plain and the native
// conversions, a flag choosing whether undecodable bytes are replaced or carried through as lone
// surrogates. Formatting runs as a pipeline: VFormatW copies literal text, ParseSpec fills a Spec,
// and FormatOne fetches the argument and passes it to a formatter, with integers and strings
// placed in their field by EmitField. The argument list goes down by reference, so arguments must
// be fetched strictly in format order. No state outlives a call.
constexpr char16_t kReplacement = 0xFFFD;

// Appends one unit, or a surrogate pair from U+10000 up. U+1F600 less 0x10000 is 0xF600: its upper
// bits give 0xD800 + 0x3D = 0xD83D, its low ten bits give 0xDC00 + 0x200 = 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Picks the shortest of the four UTF-8 lengths, then stores six bits per continuation byte,
// highest first. U+20AC takes three bytes: E2 82 AC. It does not check for surrogates; EncodeUtf8
// filters them before calling.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// For a lead byte: the number of continuation bytes and the allowed range of the first
// one (which excludes overlong forms, surrogates and values above U+10FFFF). Answers
// false for a byte that cannot start a sequence.
bool LeadByte(unsigned char b, int& trail, unsigned char& lo, unsigned char& hi) {
  lo = 0x80;
  hi = 0xBF;
  // C0 and C1 are left out because they could only begin overlong two-byte forms. When the answer
  // is false, trail has not been set and must not be read.
  if (b >= 0xC2 && b <= 0xDF) {
    trail = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    trail = 2;
    // After E0 a second byte below A0 would encode a value under 0x800; after ED one above 9F
    // would encode a surrogate.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    trail = 3;
    // After F0 a second byte below 90 would encode a value under 0x10000; after F4 one above 8F
    // would exceed U+10FFFF.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return false;
  }
  return true;
}

// The sums are 0xDC80..0xDCFF, low surrogates that valid UTF-8 can never decode to on their own,
// so an escaped byte cannot be confused with real text. Byte FF becomes 0xDCFF and encodes back to
// FF.
constexpr char16_t kEscapeBase = 0xDC00;  // + a byte of 0x80..0xFF: that byte, escaped

// UTF-8 -> UTF-16, an invalid subpart becoming U+FFFD, or each of its bytes escaped.
std::u16string DecodeUtf8(std::string_view utf8, bool escapeBytes) {
  std::u16string out;
  // No input yields more units than it has bytes (four bytes give at most two units, or four when
  // escaped), so this reservation is enough for the whole result.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out += static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    int trail;
    unsigned char lo, hi;
    if (!LeadByte(b0, trail, lo, hi)) {
      out += escapeBytes ? static_cast<char16_t>(kEscapeBase + b0) : kReplacement;
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. For C3 A9, 0x03 is shifted by six and joined with 0x29, giving U+00E9.
    char32_t cp = b0 & (0x3F >> trail);
    int k = 1;
    for (; k <= trail; ++k) {
      if (i + k >= utf8.size()) break;
      const auto b = static_cast<unsigned char>(utf8[i + k]);
      // Only the first continuation byte has the narrowed range from LeadByte; later ones accept
      // 80..BF.
      if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
      cp = (cp << 6) | (b & 0x3F);
    }
    // Here k counts the accepted bytes including the lead, so it is at least 1 and the scan moves
    // on. The byte that broke the sequence is not consumed, as it may start a character itself: E2
    // 82 41 gives one U+FFFD and then 'A'.
    if (k <= trail) {  // a maximal invalid subpart: one replacement for the bytes so far
      if (escapeBytes)
        for (int j = 0; j < k; ++j) out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(utf8[i + j]));
      else
        out += kReplacement;
      i += k;
      continue;
    }
    AppendCodePoint(out, cp);
    i += trail + 1;
  }
  return out;
}

// UTF-16 -> UTF-8, a lone surrogate becoming U+FFFD, or its byte when it is an escaped one.
std::string EncodeUtf8(std::u16string_view wide, bool unescapeBytes) {
  std::string out;
  // An estimate only: a unit can need three bytes, in which case the string grows.
  out.reserve(wide.size() * 3 / 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    // Pairs must be tested before escaped bytes, since the low half of a real pair may itself lie
    // in 0xDC80..0xDCFF.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      // Skips the low half, which has been consumed together with the high one.
      ++i;
    } else if (unescapeBytes && c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
      out += static_cast<char>(c - kEscapeBase);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace

std::u16string Utf8ToWide(std::string_view utf8) { return DecodeUtf8(utf8, false); }
// The null test comes first because a string_view must not be built from a null pointer.
std::u16string Utf8ToWide(const char* utf8) { return utf8 ? Utf8ToWide(std::string_view(utf8)) : std::u16string(); }
std::string WideToUtf8(std::u16string_view wide) { return EncodeUtf8(wide, false); }
std::u16string NativeToWide(std::string_view native) { return DecodeUtf8(native, true); }
std::string WideToNative(std::u16string_view wide) { return EncodeUtf8(wide, true); }

std::string WideToUtf8(const WCHAR* wide) { return wide ? WideToUtf8(std::u16string_view(wide)) : std::string(); }

namespace {

// One conversion specification of a format string.
struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  enum Size { kDefault, kChar, kShort, kLong32, kLong64, kSize, kLongDouble, kWide } size = kDefault;
  char16_t conversion = 0;
};

void Pad(std::u16string& out, size_t count, char16_t c) { out.append(count, c); }

// Places `body` (and an optional sign/prefix before it) in the field width.
void EmitField(std::u16string& out, const Spec& spec, std::u16string_view prefix, std::u16string_view body,
               bool zeroPadAllowed) {
  const size_t length = prefix.size() + body.size();
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  const size_t fill = width > length ? width - length : 0;
  // Left alignment wins over the zero flag. Zeros go between prefix and body, spaces before both:
  // -42 with %05d has prefix "-" and two fill characters, giving "-0042", while %5d gives "  -42".
  if (spec.left) {
    out += prefix;
    out += body;
    Pad(out, fill, u' ');
  } else if (spec.zero && zeroPadAllowed) {
    out += prefix;
    Pad(out, fill, u'0');
    out += body;
  } else {
    Pad(out, fill, u' ');
    out += prefix;
    out += body;
  }
}

void FormatInteger(std::u16string& out, const Spec& spec, uint64_t magnitude, bool negative, bool isSigned) {
  const char16_t conv = spec.conversion;
  const unsigned base = (conv == u'x' || conv == u'X') ? 16 : conv == u'o' ? 8 : 10;
  const char* digitsOf = conv == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string digits;
  // Builds the digits from the least significant end; zero yields no digits at all. The next steps
  // rely on that: without a precision it becomes "0", with precision 0 it stays empty.
  for (uint64_t v = magnitude; v != 0; v /= base)
    digits.insert(digits.begin(), static_cast<char16_t>(digitsOf[v % base]));
  if (spec.precision < 0 && digits.empty()) digits = u"0";
  if (spec.precision > 0 && digits.size() < static_cast<size_t>(spec.precision)) {
    digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), u'0');
  }
  std::u16string prefix;
  if (isSigned) {
    if (negative)
      prefix = u"-";
    else if (spec.plus)
      prefix = u"+";
    else if (spec.space)
      prefix = u" ";
  }
  if (spec.alt && magnitude != 0 && base == 16) prefix += conv == u'X' ? u"0X" : u"0x";
  // For octal, # only guarantees a leading 0, so it adds none when the precision already supplied
  // one: 8 with %#.3o is "010". Zero with %#.0o still prints "0".
  if (spec.alt && base == 8 && (digits.empty() || digits[0] != u'0')) digits.insert(0, 1, u'0');
  // An explicit precision switches zero padding off, so 42 with %05.3d is "  042".
  EmitField(out, spec, prefix, digits, spec.precision < 0);
}

void FormatString(std::u16string& out, const Spec& spec, std::u16string text) {
  // Precision counts UTF-16 units, not characters. If the cut falls inside a surrogate pair the
  // high half is dropped too, so the result can be one unit shorter than the precision.
  if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision)) {
    text.resize(static_cast<size_t>(spec.precision));
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();  // half a pair
  }
  EmitField(out, spec, u"", text, false);
}

// Rebuilds the specification as an ASCII pattern and leaves the work, including padding, to
// snprintf. A '*' width or precision has already been resolved to a number.
void FormatFloating(std::u16string& out, const Spec& spec, long double value) {
  std::string pattern = "%";
  if (spec.left) pattern += '-';
  if (spec.plus) pattern += '+';
  if (spec.space) pattern += ' ';
  if (spec.alt) pattern += '#';
  if (spec.zero) pattern += '0';
  if (spec.width > 0) pattern += std::to_string(spec.width);
  if (spec.precision >= 0) {
    pattern += '.';
    pattern += std::to_string(spec.precision);
  }
  // The value is a long double whatever the caller passed, so the pattern needs L regardless of
  // the parsed size.
  pattern += 'L';
  pattern += static_cast<char>(spec.conversion);
  // The first call only measures; the second writes into a buffer with one extra place for the
  // terminator.
  const int length = std::snprintf(nullptr, 0, pattern.c_str(), value);
  if (length <= 0) return;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern.c_str(), value);
  text.resize(static_cast<size_t>(length));
  out += std::u16string(text.begin(), text.end());  // snprintf wrote ASCII
}

// Parses flags, width, precision and size after a '%'; answers the position of the
// conversion character.
const WCHAR* ParseSpec(const WCHAR* p, Spec& spec, va_list& args) {
  for (;; ++p) {
    // Zeros are taken as flags here, so in %05d the 0 sets the zero flag and the 5 is the width.
    if (*p == u'-')
      spec.left = true;
    else if (*p == u'+')
      spec.plus = true;
    else if (*p == u' ')
      spec.space = true;
    else if (*p == u'#')
      spec.alt = true;
    else if (*p == u'0')
      spec.zero = true;
    else
      break;
  }
  if (*p == u'*') {
    // Arguments for '*' precede the value itself, so width and then precision must be fetched
    // here, before FormatOne runs.
    spec.width = va_arg(args, int);
    if (spec.width < 0) {
      spec.left = true;
      spec.width = -spec.width;
    }
    ++p;
  } else {
    for (; *p >= u'0' && *p <= u'9'; ++p) spec.width = spec.width * 10 + (*p - u'0');
  }
  if (*p == u'.') {
    ++p;
    // A dot without digits means precision 0; a negative '*' precision counts as none given.
    spec.precision = 0;
    if (*p == u'*') {
      spec.precision = va_arg(args, int);
      if (spec.precision < 0) spec.precision = -1;
      ++p;
    } else {
      for (; *p >= u'0' && *p <= u'9'; ++p) spec.precision = spec.precision * 10 + (*p - u'0');
    }
  }
  // Longer size prefixes are tested before their shorter beginnings, otherwise %lld would be read
  // as l and %I64d as I. Each && stops at the first mismatch, so nothing past the terminator is
  // read.
  if (p[0] == u'h' && p[1] == u'h') {
    spec.size = Spec::kChar;
    p += 2;
  } else if (p[0] == u'h') {
    spec.size = Spec::kShort;
    ++p;
  } else if (p[0] == u'l' && p[1] == u'l') {
    spec.size = Spec::kLong64;
    p += 2;
  } else if (p[0] == u'l') {
    spec.size = Spec::kLong32;
    ++p;
  } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
    spec.size = Spec::kLong64;
    p += 3;
  } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
    spec.size = Spec::kLong32;
    p += 3;
  } else if (p[0] == u'I' || p[0] == u'z' || p[0] == u't') {
    spec.size = Spec::kSize;
    ++p;
  } else if (p[0] == u'j' || p[0] == u'q') {
    spec.size = Spec::kLong64;
    ++p;
  } else if (p[0] == u'L') {
    spec.size = Spec::kLongDouble;
    ++p;
  } else if (p[0] == u'w') {
    spec.size = Spec::kWide;
    ++p;
  }
  spec.conversion = *p;
  return p;
}

void FormatSigned(std::u16string& out, const Spec& spec, va_list& args) {
  int64_t value;
  switch (spec.size) {
    case Spec::kChar:
      // Small types arrive promoted to int, so they are fetched as int and then narrowed: 200 with
      // %hhd prints -56.
      value = static_cast<signed char>(va_arg(args, int));
      break;
    case Spec::kShort:
      value = static_cast<short>(va_arg(args, int));
      break;
    case Spec::kLong64:
      value = va_arg(args, long long);
      break;
    case Spec::kSize:
      value = static_cast<int64_t>(va_arg(args, ptrdiff_t));
      break;
    default:
      value = va_arg(args, int);
      break;  // %d and %ld: 32 bits, as Windows' LONG
  }
  // Negating in unsigned arithmetic keeps the lowest int64_t value well defined; its magnitude is
  // 0x8000000000000000.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  FormatInteger(out, spec, magnitude, value < 0, true);
}

void FormatUnsigned(std::u16string& out, const Spec& spec, va_list& args) {
  uint64_t value;
  switch (spec.size) {
    case Spec::kChar:
      value = static_cast<unsigned char>(va_arg(args, unsigned));
      break;
    case Spec::kShort:
      value = static_cast<unsigned short>(va_arg(args, unsigned));
      break;
    case Spec::kLong64:
      value = va_arg(args, unsigned long long);
      break;
    case Spec::kSize:
      value = va_arg(args, size_t);
      break;
    default:
      // Plain and l sizes both fetch 32 bits, so a 64-bit argument needs ll, I64 or a size_t
      // prefix.
      value = va_arg(args, unsigned);
      break;
  }
  FormatInteger(out, spec, value, false, false);
}

// Formats one conversion; answers false for one it does not know (copied as text).
bool FormatOne(std::u16string& out, Spec& spec, va_list& args) {
  switch (spec.conversion) {
    case u'd':
    case u'i':
      FormatSigned(out, spec, args);
      return true;
    case u'u':
    case u'x':
    case u'X':
    case u'o':
      FormatUnsigned(out, spec, args);
      return true;
    case u'c': {
      const int c = va_arg(args, int);
      char16_t unit = static_cast<char16_t>(c);
      // %hc is one 8-bit (UTF-8) unit: only ASCII stands for itself.
      if (spec.size == Spec::kShort) unit = (c & 0xFF) < 0x80 ? static_cast<char16_t>(c & 0x7F) : kReplacement;
      FormatString(out, spec, std::u16string(1, unit));
      return true;
    }
    case u's':
    case u'S': {
      // %hs, %hS and plain %S take 8-bit text; l or w makes %S wide, and %s is wide unless h is
      // given.
      const bool narrow = spec.size == Spec::kShort ||
                          (spec.conversion == u'S' && spec.size != Spec::kLong32 && spec.size != Spec::kWide);
      if (narrow) {
        const char* text = va_arg(args, const char*);
        FormatString(out, spec, text ? Utf8ToWide(text) : u"(null)");
      } else {
        const WCHAR* text = va_arg(args, const WCHAR*);
        FormatString(out, spec, text ? std::u16string(text) : u"(null)");
      }
      return true;
    }
    case u'p': {
      Spec pointer = spec;
      pointer.conversion = u'X';
      pointer.precision = 16;  // all 16 digits, as Windows prints a 64-bit pointer
      FormatInteger(out, pointer, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, false);
      return true;
    }
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
      // The fetched type must match what the caller passed: double by default, long double only
      // with L.
      FormatFloating(out, spec, spec.size == Spec::kLongDouble ? va_arg(args, long double) : va_arg(args, double));
      return true;
    default:
      return false;
  }
}

}  // namespace

std::u16string VFormatW(const WCHAR* format, va_list args) {
  std::u16string out;
  if (!format) return out;
  va_list ap;
  // A private copy leaves the caller's list untouched. It is also a true va_list object, which the
  // reference parameters need where va_list is an array type and a parameter of it decays to a
  // pointer.
  va_copy(ap, args);
  for (const WCHAR* p = format; *p; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    // Only an adjacent %% is an escaped percent; %5% reaches FormatOne as an unknown conversion
    // and is copied whole.
    if (p[1] == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    const WCHAR* start = p;
    Spec spec;
    p = ParseSpec(p + 1, spec, ap);
    if (!*p) {  // a format ending inside a specification
      out.append(start, p);
      // Must leave the loop here, as its increment would step past the terminator.
      break;
    }
    // No value argument is fetched for an unknown conversion, though any '*' in it has already
    // taken its own.
    if (!FormatOne(out, spec, ap)) out.append(start, p + 1);
  }
  va_end(ap);
  return out;
}

std::u16string FormatW(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = VFormatW(format, args);
  va_end(args);
  return out;
}

size_t WStrLen(const WCHAR* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

size_t WStrCopy(WCHAR* dst, size_t capacity, std::u16string_view src) {
  if (!dst || capacity == 0) return 0;
  // The early return for capacity 0 keeps capacity - 1 from wrapping. With capacity 1 only the
  // terminator is written.
  const size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
  std::memcpy(dst, src.data(), n * sizeof(WCHAR));
  dst[n] = 0;
  return n;
}

int WStrCmp(std::u16string_view a, std::u16string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

WCHAR WCharToLower(WCHAR c) {
  if (c >= u'A' && c <= u'Z') return c + 0x20;
  if (c < 0xC0) return c;
  // 0xD7 is the multiplication sign and has no lower case.
  if (c <= 0xDE && c != 0xD7) return c + 0x20;                               // Latin-1 capitals
  // Capitals are even in this block, odd from 0x139, even again from 0x14A and odd from 0x179,
  // hence the separate parity tests. 0x130 is excluded because its neighbour 0x131 is a different
  // letter.
  if (c >= 0x100 && c <= 0x137 && (c & 1) == 0 && c != 0x130) return c + 1;  // Latin Extended-A pairs
  if (c >= 0x139 && c <= 0x148 && (c & 1) == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && (c & 1) == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && (c & 1) == 1) return c + 1;
  // 0x3A2 is unassigned.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek capitals
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic capitals
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

WCHAR WCharToUpper(WCHAR c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0xE0) return c;
  if (c <= 0xFE && c != 0xF7) return c - 0x20;
  // The capital of 0xFF lies outside Latin-1, mirroring the 0x178 case in WCharToLower.
  if (c == 0xFF) return 0x178;
  if (c >= 0x101 && c <= 0x138 && (c & 1) == 1 && c != 0x131 && c != 0x138) return c - 1;
  if (c >= 0x13A && c <= 0x149 && (c & 1) == 0 && c != 0x149) return c - 1;
  if (c >= 0x14B && c <= 0x178 && (c & 1) == 1) return c - 1;
  if (c >= 0x17A && c <= 0x17F && (c & 1) == 0 && c != 0x17F) return c - 1;
  // 0x3C2, the final sigma, stays as it is: subtracting 0x20 would give the unassigned 0x3A2.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

std::u16string WStrToLower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = WCharToLower(c);
  return out;
}

int WStrCmpI(std::u16string_view a, std::u16string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const WCHAR x = WCharToLower(a[i]), y = WCharToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With equal common parts the shorter text sorts first, so "ab" comes before "ABC".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Folding is unit by unit and never changes the length, so differing sizes settle the answer
// without a scan.
bool WStrEqualI(std::u16string_view a, std::u16string_view b) { return a.size() == b.size() && WStrCmpI(a, b) == 0; }

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  return WStrCmpI(a ? std::u16string_view(a) : std::u16string_view(),
                  b ? std::u16string_view(b) : std::u16string_view());
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return _wcsicmp(a, b); }

int lstrlenW(LPCWSTR s) { return static_cast<int>(WStrLen(s)); }
