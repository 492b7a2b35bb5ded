#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <unordered_set>

namespace {

constexpr GUID kMediaTypeVideo = MakeGuid("{73646976-0000-0010-8000-00AA00389B71}");
constexpr GUID kMuxFilter = MakeGuid("36B426DE-B820-49C8-94F8-4754C0C6E604");

// Media types and format blocks are copied byte for byte into files: the in-memory bytes
// must be Windows' (little-endian Data1..Data3, then Data4 in order).
TEST(GuidTest, MemoryLayoutIsWindows) {
  const uint8_t expected[16] = {0x76, 0x69, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  EXPECT_EQ(0, std::memcmp(&kMediaTypeVideo, expected, 16));
  static_assert(kMediaTypeVideo.Data1 == 0x73646976 && kMediaTypeVideo.Data2 == 0 && kMediaTypeVideo.Data3 == 0x0010 &&
                kMediaTypeVideo.Data4[0] == 0x80 && kMediaTypeVideo.Data4[7] == 0x71);
}

// Text -> GUID -> text: the canonical form comes back upper-case with braces whatever case
// and brace style the literal had.
TEST(GuidTest, ParseAndFormatRoundTrip) {
  struct Case {
    const char* literal;
    const char16_t* canonical;
  };
  const Case cases[] = {
      {"{36B426DE-B820-49C8-94F8-4754C0C6E604}", u"{36B426DE-B820-49C8-94F8-4754C0C6E604}"},
      {"8578ed81-cfbe-4dd8-b356-1622422d6520", u"{8578ED81-CFBE-4DD8-B356-1622422D6520}"},
      {"{00000000-0000-0000-0000-000000000000}", u"{00000000-0000-0000-0000-000000000000}"},
      {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", u"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
      {"{73646976-0000-0010-8000-00aa00389B71}", u"{73646976-0000-0010-8000-00AA00389B71}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    GUID g = MakeGuid(c.literal);
    EXPECT_EQ(GuidToString(g), c.canonical);

    char16_t buffer[39];
    ASSERT_EQ(StringFromGUID2(g, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), c.canonical);

    GUID back{};
    ASSERT_EQ(CLSIDFromString(c.canonical, &back), S_OK);
    EXPECT_EQ(back, g);
    ASSERT_EQ(IIDFromString(c.canonical, &back), S_OK);
    EXPECT_EQ(back, g);
  }
}

TEST(GuidTest, StringFromGuid2NeedsRoomForTerminator) {
  char16_t buffer[40];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(StringFromGUID2(kMuxFilter, buffer, 38), 0);
  EXPECT_EQ(buffer[0], u'#');  // untouched
  EXPECT_EQ(StringFromGUID2(kMuxFilter, nullptr, 39), 0);
  EXPECT_EQ(StringFromGUID2(kMuxFilter, buffer, 40), 39);
  EXPECT_EQ(buffer[38], u'\0');
  EXPECT_EQ(buffer[39], u'#');
}

TEST(GuidTest, MalformedTextIsRejected) {
  const char16_t* bad[] = {
      u"",
      u"36B426DE-B820-49C8-94F8-4754C0C6E604",     // braces are required here
      u"{36B426DE-B820-49C8-94F8-4754C0C6E60}",    // one digit short
      u"{36B426DE-B820-49C8-94F8-4754C0C6E6044}",  // one digit long
      u"{36B426DE-B820-49C8-94F84754C0C6E6044}",   // dash missing
      u"{36B426DE B820-49C8-94F8-4754C0C6E604}",   // wrong separator
      u"{36B426DG-B820-49C8-94F8-4754C0C6E604}",   // not hex
      u"{36B426DE-B820-49C8-94F8-4754C0C6E604",    // no closing brace
      u" {36B426DE-B820-49C8-94F8-4754C0C6E604}",  // leading space
      u"{36B426DE-B820-49C8-94F8-4754C0C6E604}x",  // trailing text
      u"ORX.MuxFilter",                            // a name, not a GUID
  };
  for (const char16_t* text : bad) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(text)));
    GUID g = kMuxFilter;
    EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING);
    EXPECT_EQ(g, GUID_NULL);
    EXPECT_EQ(IIDFromString(text, &g), CO_E_CLASSSTRING);
  }
  GUID g;
  EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(u"{36B426DE-B820-49C8-94F8-4754C0C6E604}", nullptr), E_INVALIDARG);
  // MakeGuid at run time (constant evaluation refuses to compile the same literal).
  EXPECT_THROW(MakeGuid("{36B426DE-B820-49C8-94F8-4754C0C6E60}"), std::invalid_argument);
  EXPECT_THROW(MakeGuid("{36B426DE-B820-49C8-94F8-4754C0C6E604"), std::invalid_argument);
}

// Ordering follows the text form: Data1 first, then Data2, Data3 and Data4's bytes (not the
// little-endian memory bytes). Usable as a map and hash key.
TEST(GuidTest, ComparesOrdersAndHashes) {
  const GUID ascending[] = {
      GUID_NULL,
      MakeGuid("00000000-0000-0000-0000-0000000000FF"),
      MakeGuid("00000000-0000-0000-FF00-000000000000"),
      MakeGuid("00000000-0000-00FF-0000-000000000000"),
      MakeGuid("00000000-FF00-0000-0000-000000000000"),
      MakeGuid("000000FF-0000-0000-0000-000000000000"),
      MakeGuid("FF000000-0000-0000-0000-000000000000"),
  };
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(ascending[i], ascending[i + 1]) << i;
    EXPECT_FALSE(ascending[i + 1] < ascending[i]) << i;
    EXPECT_NE(ascending[i], ascending[i + 1]) << i;
  }
  EXPECT_TRUE(kMuxFilter == MakeGuid("{36b426de-b820-49c8-94f8-4754c0c6e604}"));
  EXPECT_FALSE(kMuxFilter != MakeGuid("{36b426de-b820-49c8-94f8-4754c0c6e604}"));

  std::unordered_set<GUID> hashed(std::begin(ascending), std::end(ascending));
  std::map<GUID, int> ordered;
  for (const GUID& g : ascending) ordered[g] = 1;
  EXPECT_EQ(hashed.size(), std::size(ascending));
  EXPECT_EQ(ordered.size(), std::size(ascending));
  EXPECT_EQ(hashed.count(MakeGuid("FF000000-0000-0000-0000-000000000000")), 1u);
}

}  // namespace
