// The settings store against a registry store in a temporary folder: defaults, the reading
// rules of each value kind, repairs, write-back forms, and random stored values.
#include "transcoder/settings/SettingsStore.h"

#include "tests/support/TempFolder.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { SetRegistryStoreDirectory(folder_.Utf8()); }
  void TearDown() override { SetRegistryStoreDirectory(""); }

  void Set(const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
  }
  void SetDword(const char16_t* name, uint32_t v) { Set(name, REG_DWORD, &v, 4); }
  void SetString(const char16_t* name, const std::u16string& s, DWORD type = REG_SZ) {
    Set(name, type, s.c_str(), static_cast<DWORD>((s.size() + 1) * 2));
  }

  // The stored type and bytes of a value; type REG_NONE when it is missing.
  std::pair<DWORD, std::vector<uint8_t>> Get(const char16_t* name) {
    HKEY key = nullptr;
    std::vector<uint8_t> data(4096);
    DWORD type = REG_NONE, size = static_cast<DWORD>(data.size());
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return {REG_NONE, {}};
    if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) type = REG_NONE;
    RegCloseKey(key);
    data.resize(type == REG_NONE ? 0 : size);
    return {type, data};
  }

  void LoadAll(SettingsStore& s) {
    LoadWindowLayout(s);
    LoadOutputDirectory(s);
    LoadDeclarationDefaults(s);
    LoadLogoDefaults(s);
    LoadVideoDefaults(s);
  }

  TempFolder folder_;
};

bool SameFont(const LOGFONTW& a, const LOGFONTW& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A first run without the key keeps every built-in default.
TEST_F(SettingsStoreTest, FirstRunKeepsBuiltInDefaults) {
  SettingsStore s;
  LoadAll(s);
  EXPECT_EQ(u"", s.DefaultDirectory);
  EXPECT_EQ(1u, s.IsUseDedaultPath);
  EXPECT_EQ(100, s.X);
  EXPECT_EQ(50, s.Y);
  EXPECT_EQ(900, s.W);
  EXPECT_EQ(500, s.H);
  for (int32_t w : s.ColumnWidth) EXPECT_EQ(0, w);
  EXPECT_EQ(1u, s.V_EncodeType);
  EXPECT_EQ(5u, s.V_EncodeSpeed);
  EXPECT_EQ(0u, s.V_EncodeDTC);
  EXPECT_EQ(0u, s.V_EncodeTwice);
  EXPECT_EQ(20u, s.LOGO_X);
  EXPECT_EQ(20u, s.LOGO_Y);
  EXPECT_EQ(0u, s.LOGO_PLACE);
  EXPECT_EQ(1u, s.LOGO_ALAWS);
  EXPECT_EQ(5u, s.LOGO_TIMES);
  EXPECT_EQ(60u, s.LOGO_DURATION);
  EXPECT_EQ(1u, s.DECLARE_ALAWS);
  EXPECT_EQ(1u, s.DECLARE_ROLL);
  EXPECT_EQ(0xFF0000FFu, s.DECLARE_COLOR);
  EXPECT_EQ(0xFF000000u, s.DECLARE_OLCOLOR);
  EXPECT_EQ(-36, s.DECLARE_FONT.lfHeight);
  EXPECT_EQ(400, s.DECLARE_FONT.lfWeight);
  EXPECT_EQ(1, s.DECLARE_FONT.lfCharSet);
  EXPECT_EQ(4, s.DECLARE_FONT.lfOutPrecision);
  EXPECT_EQ(4, s.DECLARE_FONT.lfQuality);
  EXPECT_EQ(0x31, s.DECLARE_FONT.lfPitchAndFamily);
  EXPECT_EQ(std::u16string(u"黑体"), std::u16string(s.DECLARE_FONT.lfFaceName));
}

// Non-positive window coordinates and sizes are repaired, positive ones kept.
TEST_F(SettingsStoreTest, WindowRectRepair) {
  SetDword(u"X", static_cast<uint32_t>(-5));
  SetDword(u"Y", 0);
  SetDword(u"W", 0);
  SetDword(u"H", 321);
  SettingsStore s;
  LoadWindowLayout(s);
  EXPECT_EQ(100, s.X);
  EXPECT_EQ(50, s.Y);
  EXPECT_EQ(900, s.W);
  EXPECT_EQ(321, s.H);
}

// Column Width: any type, a shorter value fills the leading slots, a longer one is not
// taken, and slots with high bits are kept whole for the window to cut.
TEST_F(SettingsStoreTest, ColumnWidthReading) {
  const int32_t shortValue[3] = {0x00050064, 70, 80};
  Set(u"Column Width", REG_SZ, shortValue, sizeof shortValue);
  SettingsStore s;
  s.ColumnWidth.fill(9);
  LoadWindowLayout(s);
  EXPECT_EQ(0x00050064, s.ColumnWidth[0]);
  EXPECT_EQ(80, s.ColumnWidth[2]);
  EXPECT_EQ(9, s.ColumnWidth[3]);

  std::vector<uint8_t> longValue(84, 1);
  Set(u"Column Width", REG_BINARY, longValue.data(), 84);
  SettingsStore t;
  LoadWindowLayout(t);
  EXPECT_EQ(0, t.ColumnWidth[0]);
}

// Saving the layout writes four DWORDs and 80 bytes of REG_BINARY; slots 10..19 survive.
TEST_F(SettingsStoreTest, WindowLayoutRoundTrip) {
  SettingsStore s;
  s.X = 7;
  s.W = 1200;
  for (int i = 0; i < kColumnWidthSlots; ++i) s.ColumnWidth[i] = 10 * i + 1;
  SaveWindowLayout(s);
  const auto [type, bytes] = Get(u"Column Width");
  EXPECT_EQ(REG_BINARY, type);
  EXPECT_EQ(80u, bytes.size());
  SettingsStore t;
  LoadWindowLayout(t);
  EXPECT_EQ(7, t.X);
  EXPECT_EQ(1200, t.W);
  EXPECT_EQ(s.ColumnWidth, t.ColumnWidth);
}

// DECLARE_FONT is taken only as REG_BINARY of exactly 92 bytes.
TEST_F(SettingsStoreTest, DeclarationFontNeedsExactBinary) {
  LOGFONTW font = SettingsStore::MakeDefaultFont(u"Noto Sans");
  font.lfHeight = -20;
  std::vector<uint8_t> bytes(100, 0);
  std::memcpy(bytes.data(), &font, sizeof font);
  for (DWORD size : {90u, 96u}) {
    Set(u"DECLARE_FONT", REG_BINARY, bytes.data(), size);
    SettingsStore s;
    LoadDeclarationDefaults(s);
    EXPECT_TRUE(SameFont(SettingsStore::DefaultDeclarationFont(), s.DECLARE_FONT)) << size;
  }
  Set(u"DECLARE_FONT", REG_SZ, bytes.data(), 92);
  SettingsStore s;
  LoadDeclarationDefaults(s);
  EXPECT_TRUE(SameFont(SettingsStore::DefaultDeclarationFont(), s.DECLARE_FONT));

  Set(u"DECLARE_FONT", REG_BINARY, bytes.data(), 92);
  LoadDeclarationDefaults(s);
  EXPECT_TRUE(SameFont(font, s.DECLARE_FONT));
}

// Flags read any non-zero value as 1 and are written back as 1; other DWORDs are taken as
// stored, and a DWORD stored with another type is ignored.
TEST_F(SettingsStoreTest, DwordAndFlagRules) {
  SetDword(u"LOGO_ALAWS", 7);
  SetDword(u"V_EncodeTwice", 0x100);
  SetDword(u"V_EncodeType", 7);
  SetDword(u"V_EncodeSpeed", 42);
  SetString(u"LOGO_X", u"33");
  SettingsStore s;
  LoadLogoDefaults(s);
  LoadVideoDefaults(s);
  EXPECT_EQ(1u, s.LOGO_ALAWS);
  EXPECT_EQ(1u, s.V_EncodeTwice);
  EXPECT_EQ(7u, s.V_EncodeType);
  EXPECT_EQ(42u, s.V_EncodeSpeed);
  EXPECT_EQ(20u, s.LOGO_X);

  s.LOGO_ALAWS = 7;  // a caller that put a raw value into the block
  SaveLogoDefaults(s);
  const auto [type, bytes] = Get(u"LOGO_ALAWS");
  ASSERT_EQ(REG_DWORD, type);
  EXPECT_EQ(std::vector<uint8_t>({1, 0, 0, 0}), bytes);
}

// The string rule, case by case: what is stored, and what the field holds afterwards
// (it starts as "keep").
TEST_F(SettingsStoreTest, StringRules) {
  struct Case {
    const char* what;
    DWORD type;
    std::vector<char16_t> units;  // stored units, terminator included when present
    std::u16string expected;
  };
  const std::u16string longest(259, u'a'), tooLong(300, u'b');
  auto withNul = [](const std::u16string& s) {
    std::vector<char16_t> u(s.begin(), s.end());
    u.push_back(0);
    return u;
  };
  const Case cases[] = {
      {"REG_SZ", REG_SZ, withNul(u"/data/out"), u"/data/out"},
      {"REG_EXPAND_SZ is taken literally", REG_EXPAND_SZ, withNul(u"%HOME%/x"), u"%HOME%/x"},
      {"259 characters fit", REG_SZ, withNul(longest), longest},
      {"300 characters are ignored", REG_SZ, withNul(tooLong), u"keep"},
      {"no terminator is ignored", REG_SZ, {u'a', u'b'}, u"keep"},
      {"an empty value gives empty", REG_SZ, {}, u""},
      {"a lone terminator gives empty", REG_SZ, {0}, u""},
      {"REG_BINARY is ignored", REG_BINARY, withNul(u"x"), u"keep"},
  };
  for (const Case& c : cases) {
    Set(u"Default Directory", c.type, c.units.data(), static_cast<DWORD>(c.units.size() * 2));
    SettingsStore s;
    s.DefaultDirectory = u"keep";
    LoadOutputDirectory(s);
    EXPECT_EQ(c.expected, s.DefaultDirectory) << c.what;
  }
  // An odd byte count is ignored.
  const char16_t odd[] = u"abc";
  Set(u"Default Directory", REG_SZ, odd, 7);
  SettingsStore s;
  s.DefaultDirectory = u"keep";
  LoadOutputDirectory(s);
  EXPECT_EQ(u"keep", s.DefaultDirectory);
}

// Every group saved and loaded into a fresh block gives the same values; strings are
// written as REG_SZ with their terminator.
TEST_F(SettingsStoreTest, SaveAndLoadEveryGroup) {
  SettingsStore s;
  s.DefaultDirectory = u"/媒体/输出";
  s.IsUseDedaultPath = 0;
  s.V_EncodeType = 0;
  s.V_EncodeSpeed = 9;
  s.V_EncodeDTC = 1;
  s.LOGO_X = 5;
  s.LOGO_PLACE = 3;
  s.LOGO_PATH = u"/logo.png";
  s.DECLARE_TEXT = u"声明 😀";
  s.DECLARE_COLOR = 0x80112233u;
  s.DECLARE_FONT.lfHeight = -12;
  SaveOutputDirectory(s);
  SaveVideoDefaults(s);
  SaveLogoDefaults(s);
  SaveDeclarationDefaults(s);

  SettingsStore t;
  LoadAll(t);
  EXPECT_EQ(s.DefaultDirectory, t.DefaultDirectory);
  EXPECT_EQ(0u, t.IsUseDedaultPath);
  EXPECT_EQ(0u, t.V_EncodeType);
  EXPECT_EQ(9u, t.V_EncodeSpeed);
  EXPECT_EQ(1u, t.V_EncodeDTC);
  EXPECT_EQ(5u, t.LOGO_X);
  EXPECT_EQ(3u, t.LOGO_PLACE);
  EXPECT_EQ(s.LOGO_PATH, t.LOGO_PATH);
  EXPECT_EQ(s.DECLARE_TEXT, t.DECLARE_TEXT);
  EXPECT_EQ(0x80112233u, t.DECLARE_COLOR);
  EXPECT_TRUE(SameFont(s.DECLARE_FONT, t.DECLARE_FONT));

  const auto [type, bytes] = Get(u"LOGO_PATH");
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ((s.LOGO_PATH.size() + 1) * 2, bytes.size());
}

// Random types, sizes and bytes for every value never crash a load, and what is loaded
// still follows the rules (strings fit, flags are 0/1, the window rect is positive).
TEST_F(SettingsStoreTest, RandomStoredValues) {
  const char16_t* names[] = {u"Default Directory",
                             u"IsUseDedaultPath",
                             u"X",
                             u"Y",
                             u"W",
                             u"H",
                             u"Column Width",
                             u"V_EncodeType",
                             u"V_EncodeSpeed",
                             u"V_EncodeDTC",
                             u"V_EncodeTwice",
                             u"LOGO_X",
                             u"LOGO_Y",
                             u"LOGO_PLACE",
                             u"LOGO_ALAWS",
                             u"LOGO_TIMES",
                             u"LOGO_DURATION",
                             u"LOGO_PATH",
                             u"DECLARE_X",
                             u"DECLARE_Y",
                             u"DECLARE_ALAWS",
                             u"DECLARE_TIMES",
                             u"DECLARE_DURATION",
                             u"DECLARE_ROLL",
                             u"DECLARE_COLOR",
                             u"DECLARE_OLCOLOR",
                             u"DECLARE_FONT",
                             u"DECLARE_TEXT"};
  std::mt19937 random(1234);
  const DWORD types[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ};
  for (int round = 0; round < 10; ++round) {  // each round rewrites the hive 28 times
    for (const char16_t* name : names) {
      std::vector<uint8_t> bytes(random() % 600);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
      Set(name, types[random() % 6], bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    SettingsStore s;
    LoadAll(s);
    EXPECT_LE(s.DefaultDirectory.size(), 259u);
    EXPECT_LE(s.LOGO_PATH.size(), 259u);
    EXPECT_LE(s.DECLARE_TEXT.size(), 259u);
    for (uint32_t flag : {s.V_EncodeDTC, s.V_EncodeTwice, s.LOGO_ALAWS, s.DECLARE_ALAWS, s.DECLARE_ROLL})
      EXPECT_LE(flag, 1u);
    EXPECT_GT(s.X, 0);
    EXPECT_GT(s.Y, 0);
    EXPECT_GT(s.W, 0);
    EXPECT_GT(s.H, 0);
  }
}

}  // namespace
