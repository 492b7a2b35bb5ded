// UTF-8 <-> UTF-16 conversion, FormatW and the comparisons.
#include "platform/kernel/WString.h"

#include <gtest/gtest.h>

namespace {

// Checks text conversion between UTF-8 and UTF-16, printf-style formatting into wide strings, and
// copying and comparing without regard to case. Two pairs of conversions are kept apart: the text
// pair replaces what it cannot decode, while the native pair keeps undecodable bytes so that file
// names survive a round trip. Most tests are tables of input and expected output, with a label
// that names the row that failed.
TEST(Utf8ConversionTest, RoundTripsEveryPlane) {
  // The sample has characters of one to four UTF-8 bytes, up to U+10FFFF, the highest code point.
  const std::u16string wide = u"abc 转码 é € \U0001F600 \U0010FFFF end";
  const std::string utf8 = WideToUtf8(wide);
  EXPECT_EQ(utf8, "abc \xE8\xBD\xAC\xE7\xA0\x81 \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF end");
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  // A non-BMP character is one surrogate pair.
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), std::u16string({char16_t(0xD83D), char16_t(0xDE00)}));
  // The explicit length carries the zero in the middle through the conversion. The pointer forms
  // below take null as empty text.
  EXPECT_EQ(Utf8ToWide(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(Utf8ToWide(static_cast<const char*>(nullptr)), u"");
  EXPECT_EQ(WideToUtf8(static_cast<const WCHAR*>(nullptr)), "");
}

TEST(Utf8ConversionTest, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string wide;
  };
  // A sequence that began validly and was cut short gives one replacement, so E8 BD becomes a
  // single U+FFFD. Bytes that cannot form a valid start are replaced one by one, so ED A0 80 gives
  // three. In the last row the E7 that interrupts a sequence must not be swallowed, since it
  // starts the next character.
  const Case cases[] = {
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"truncated at the end", "a\xE8\xBD", u"a\uFFFD"},
      {"truncated before ASCII", "\xE8\xBDz", u"\uFFFDz"},
      {"overlong two-byte slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xFE\xFF", u"\uFFFD\uFFFD"},
      {"valid after invalid", "\xE8\xBD\xE7\xA0\x81", u"\uFFFD码"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.what;
}

TEST(Utf8ConversionTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  const std::u16string loneHigh({u'a', char16_t(0xD83D), u'b'});
  const std::u16string loneLow({char16_t(0xDE00), u'c'});
  const std::u16string highAtEnd({u'x', char16_t(0xD83D)});
  // EF BF BD is U+FFFD in UTF-8. The literal is split because b is a hex digit and would otherwise
  // become part of the escape before it.
  EXPECT_EQ(WideToUtf8(loneHigh),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(WideToUtf8(loneLow),
            "\xEF\xBF\xBD"
            "c");
  EXPECT_EQ(WideToUtf8(highAtEnd), "x\xEF\xBF\xBD");
}

// File names are bytes: whatever the system gives comes back unchanged, and valid UTF-8
// reads as the plain conversion does.
TEST(NativeConversionTest, NamesThatAreNotUtf8KeepTheirBytes) {
  struct Case {
    const char* what;
    std::string native;
    std::u16string wide;
  };
  // An undecodable byte becomes the unit 0xDC00 plus its value, so E9 turns into DCE9. Nothing is
  // merged: the cut-off E8 BD gives two units here, where the text conversion gives one
  // replacement.
  const Case cases[] = {
      {"Latin-1 byte", "caf\xE9.mp4", u"caf\xDCE9.mp4"},
      {"valid UTF-8", "caf\xC3\xA9 转码.mp4", u"café 转码.mp4"},
      {"truncated sequence", "a\xE8\xBDz", u"a\xDCE8\xDCBDz"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"invalid lead bytes", "\xFE\xFF\x80", u"\xDCFE\xDCFF\xDC80"},
      {"GBK name", "\xB0\xA1", u"\xDCB0\xDCA1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativeToWide(c.native), c.wide) << c.what;
    EXPECT_EQ(WideToNative(c.wide), c.native) << c.what;
  }
  // Every byte string survives the round trip.
  std::string all;
  // Starts at 1 because a file name cannot contain a zero byte.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(WideToNative(NativeToWide(all)), all);
  // Escapes are only for what the system gave: text keeps replacing them, and other lone
  // surrogates are no bytes.
  EXPECT_EQ(WideToUtf8(u"caf\xDCE9"), "caf\xEF\xBF\xBD");
  // DC41 would stand for an ASCII byte, which is never escaped, and D83D is a high surrogate, so
  // both are replaced.
  EXPECT_EQ(WideToNative(std::u16string({u'a', char16_t(0xDC41), char16_t(0xD83D)})), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(FormatWTest, Integers) {
  struct Case {
    std::u16string got;
    std::u16string expected;
  };
  // A precision sets the minimum number of digits and does not count the sign, so %.3d of -7 gives
  // -007, while the width in %05d does count it and gives -0042. With %hd only 16 bits are kept:
  // 70000 less 65536 is 4464. A zero with precision 0 prints nothing.
  const Case cases[] = {
      {FormatW(u"%d|%i|%u", -42, 7, 3000000000u), u"-42|7|3000000000"},
      {FormatW(u"%.2d:%.2d:%.2d", 1, 2, 5), u"01:02:05"},  // the task list's time format
      {FormatW(u"%.2d", 2024), u"2024"},
      {FormatW(u"%02d|%5d|%-5d|%+d|% d", 7, 42, 42, 5, 5), u"07|   42|42   |+5| 5"},
      {FormatW(u"%05d|%.3d|%8.3d", -42, -7, 7), u"-0042|-007|     007"},
      {FormatW(u"%x|%X|%#x|%08X|%o", 255u, 255u, 255u, 0xBEEFu, 8u), u"ff|FF|0xff|0000BEEF|10"},
      {FormatW(u"%ld|%lu|%lx", static_cast<LONG>(-5), static_cast<DWORD>(4000000000u), static_cast<DWORD>(0xABCDu)),
       u"-5|4000000000|abcd"},
      {FormatW(u"%lld|%I64d|%I64u|%llx", -9000000000LL, 123456789012LL, 18446744073709551615ULL, 0x1234567890ULL),
       u"-9000000000|123456789012|18446744073709551615|1234567890"},
      {FormatW(u"%zu|%hd|%hu", size_t{77}, 70000, 70000), u"77|4464|4464"},
      {FormatW(u"%*d|%-*d|%.*d", 4, 1, 3, 2, 3, 3), u"   1|2  |003"},
      {FormatW(u"%.0d|%d", 0, 0), u"|0"},
      {FormatW(u"%d", -2147483647 - 1), u"-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << WideToUtf8(c.expected);
}

TEST(FormatWTest, TextCharactersAndOthers) {
  struct Case {
    std::u16string got;
    std::u16string expected;
  };
  // A typed variable, so that FormatW receives a null wide string and not a bare nullptr.
  const WCHAR* nullWide = nullptr;
  // Plain %s takes wide text, while %hs and %S take narrow text read as UTF-8. A precision counts
  // UTF-16 units, so %.1s cannot fit the two-unit emoji and prints nothing. The value 2.25 lies
  // exactly between 2.2 and 2.3 and rounds to the even digit.
  const Case cases[] = {
      {FormatW(u"%s and %ls", u"转码", u"wide"), u"转码 and wide"},
      {FormatW(u"[%hs] [%S]", "utf-8 \xE9\x9F\xB3", "narrow"), u"[utf-8 音] [narrow]"},
      {FormatW(u"[%-5s][%5s][%.2s]", u"ab", u"ab", u"abcdef"), u"[ab   ][   ab][ab]"},
      {FormatW(u"[%.1s]", u"\U0001F600x"), u"[]"},  // never half a surrogate pair
      {FormatW(u"%s", nullWide), u"(null)"},
      {FormatW(u"%c%c%3c", u'A', u'转', u'z'), u"A转  z"},
      {FormatW(u"100%% %d%%", 5), u"100% 5%"},
      {FormatW(u"%.2f|%6.1f|%e|%g", 3.14159, 2.25, 1500.0, 0.5), u"3.14|   2.2|1.500000e+03|0.5"},
      {FormatW(u"%p", reinterpret_cast<void*>(0x1234)), u"0000000000001234"},
      {FormatW(u"%y %k", 1), u"%y %k"},  // unknown conversions are copied
      {FormatW(u"tail %"), u"tail %"},
      {FormatW(u"no conversions"), u"no conversions"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << WideToUtf8(c.expected);
}

TEST(WStrTest, LengthCopyAndCaseInsensitiveComparison) {
  EXPECT_EQ(WStrLen(u"abc"), 3u);
  EXPECT_EQ(WStrLen(nullptr), 0u);
  WCHAR field[4];
  // Four units hold three characters and the terminator, and the answer counts only the
  // characters.
  EXPECT_EQ(WStrCopy(field, 4, u"abcdef"), 3u);
  EXPECT_EQ(std::u16string(field), u"abc");
  // A shorter copy is terminated too, so the end of the earlier text does not show.
  EXPECT_EQ(WStrCopy(field, 4, u"x"), 1u);
  EXPECT_EQ(std::u16string(field), u"x");

  EXPECT_EQ(WStrCmpI(u"Movie.MP4", u"movie.mp4"), 0);
  EXPECT_EQ(WStrCmpI(u"ÉCOLE Привет", u"école привет"), 0);
  // By raw code units a would sort after A and the answer would be positive. It is negative
  // because case is ignored and c comes before d.
  EXPECT_LT(WStrCmpI(u"abc", u"ABD"), 0);
  EXPECT_GT(WStrCmpI(u"abcd", u"ABC"), 0);
  EXPECT_LT(WStrCmpI(u"", u"a"), 0);
  EXPECT_TRUE(WStrEqualI(u"KELPH264EncoderFilter.ax", u"kelph264encoderfilter.AX"));
  EXPECT_FALSE(WStrEqualI(u"a", u"ab"));
  EXPECT_EQ(_wcsicmp(u"ABC", u"abc"), 0);
  // Null compares equal to empty text.
  EXPECT_EQ(_wcsicmp(nullptr, u""), 0);
  // Most of these letters lie 0x20 below their small forms, but Ÿ is U+0178 and maps down to
  // U+00FF, so one fixed offset is not enough.
  EXPECT_EQ(WStrToLower(u"ÀÖØÞ ŸĀ"), u"àöøþ ÿā");
  EXPECT_EQ(WCharToUpper(u'ß'), u'ß');  // no single-unit capital
  // The multiplication sign U+00D7 stands among the capitals À to Þ but is no letter; adding 0x20
  // would turn it into the division sign.
  EXPECT_EQ(WCharToLower(u'×'), u'×');
}

}  // namespace
