// The ".reg" text form: golden output of the writer, what the parser takes and drops, and
// that damaged text never crashes the parser nor loads wrong data.
#include "platform/registry/RegPath.h"
#include "platform/registry/RegTextParser.h"
#include "platform/registry/RegTextWriter.h"
#include "platform/registry/Registry.h"

#include "RegistryTestSupport.h"

#include <functional>
#include <random>

namespace {

constexpr char16_t kHive[] = u"HKEY_CURRENT_USER";

std::vector<BYTE> Utf16Bytes(std::u16string_view text) {  // no terminator added
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(BYTE(c));
    bytes.push_back(BYTE(c >> 8));
  }
  return bytes;
}

// A hive with every kind of value the writer distinguishes.
RegKey SampleHive() {
  RegKey root;
  RegKey& orx = CreateRegKey(root, {u"Software", u"ORX", u"ORXTranscode"}, nullptr);
  orx.SetValue(u"", REG_SZ, StringBytes(u"默认"));
  orx.SetValue(u"Default Directory", REG_SZ, StringBytes(u"C:\\dir \"q\""));
  orx.SetValue(u"X", REG_DWORD, {0x64, 0, 0, 0});
  orx.SetValue(u"Blob", REG_BINARY, {0x01, 0x02, 0xff});
  orx.SetValue(u"Empty", REG_BINARY, {});
  orx.SetValue(u"Path", REG_EXPAND_SZ, StringBytes(u"%A%"));
  orx.SetValue(u"Lines", REG_SZ, StringBytes(u"a\nb"));
  orx.SetValue(u"Short", REG_DWORD, {0x01, 0x00});
  orx.SetValue(u"Q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
  std::vector<BYTE> longBlob;
  for (int i = 0; i < 40; ++i) longBlob.push_back(BYTE(i));
  orx.SetValue(u"Long", REG_BINARY, longBlob);
  CreateRegKey(root, {u"Software", u"Empty"}, nullptr);
  return root;
}

TEST(RegTextWriterTest, GoldenText) {
  const std::string expected =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      // Every key gets a section, also those with no values; the root has none here.
      "[HKEY_CURRENT_USER\\Software]\n"
      "\n"
      // Subkeys in name order: "Empty" before "ORX".
      "[HKEY_CURRENT_USER\\Software\\Empty]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\ORX]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\ORX\\ORXTranscode]\n"
      // The default value is '@'; text is UTF-8.
      "@=\"默认\"\n"
      // Backslash and quote are escaped.
      "\"Default Directory\"=\"C:\\\\dir \\\"q\\\"\"\n"
      // A 4-byte DWORD: 8 hex digits.
      "\"X\"=dword:00000064\n"
      "\"Blob\"=hex:01,02,ff\n"
      // No bytes at all.
      "\"Empty\"=hex:\n"
      // Expandable strings always as UTF-16LE bytes, terminator included.
      "\"Path\"=hex(2):25,00,41,00,25,00,00,00\n"
      // A string with a line break cannot be quoted: hex(1).
      "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
      // A DWORD of the wrong size is kept byte for byte.
      "\"Short\"=hex(4):01,00\n"
      // Other types by their number in hex.
      "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
      // Long lists wrap below 80 columns with a trailing backslash.
      "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
      "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\n"
      "\n";
  EXPECT_EQ(expected, RegTextWriter::Write(kHive, SampleHive()));
}

TEST(RegTextWriterTest, RootValuesGetTheHiveSection) {
  RegKey root;
  root.SetValue(u"Top", REG_DWORD, {1, 0, 0, 0});
  EXPECT_EQ("Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT]\n\"Top\"=dword:00000001\n\n",
            RegTextWriter::Write(u"HKEY_CLASSES_ROOT", root));
}

TEST(RegTextFormatTest, EverythingTheWriterWritesReadsBackTheSame) {
  RegKey root = SampleHive();
  RegKey& odd = CreateRegKey(root, {u"Odd ]key[", u"Ключ 键"}, nullptr);
  // REG_SZ forms that must not become quoted strings, and names that need escapes.
  odd.SetValue(u"no terminator", REG_SZ, Utf16Bytes(u"abc"));
  odd.SetValue(u"odd size", REG_SZ, {0x41, 0x00, 0x42});
  odd.SetValue(u"inner nul", REG_SZ, Utf16Bytes(std::u16string_view(u"a\0b\0", 4)));
  odd.SetValue(u"lone surrogate", REG_SZ, Utf16Bytes(std::u16string_view(u"\xD800x\0", 3)));
  odd.SetValue(u"no bytes", REG_SZ, {});
  odd.SetValue(u"pair 😀", REG_SZ, StringBytes(u"😀"));
  odd.SetValue(u"\\\"quoted\"\\", REG_SZ, StringBytes(u"\\\\server\\share\\"));
  odd.SetValue(u"@", REG_DWORD, {0xff, 0xff, 0xff, 0xff});
  odd.SetValue(u"type 0", REG_NONE, {});
  odd.SetValue(u"big type", 0x12345678, {7});
  root.SetValue(u"", REG_BINARY, {9});

  const std::string text = RegTextWriter::Write(kHive, root);
  const RegTextParseResult parsed = RegTextParser::Parse(text, kHive);
  EXPECT_EQ(0u, parsed.droppedLines);
  EXPECT_TRUE(parsed.root == root) << text;
}

// What one value line loads, inside a good section.
struct LineCase {
  const char* line;
  bool loaded;
  DWORD type;
  std::vector<BYTE> data;
};

TEST(RegTextParserTest, ValueLinesTakenAndDropped) {
  const std::vector<BYTE> x = StringBytes(u"x");
  const LineCase cases[] = {
      {"\"a\"=\"x\"", true, REG_SZ, x},
      {"@=\"x\"", true, REG_SZ, x},                                  // stored under the empty name
      {"  \"a\" =  \"x\"  ", true, REG_SZ, x},                       // blanks around '=' and at the ends
      {"\"a\"=\"C:\\dir\"", true, REG_SZ, StringBytes(u"C:\\dir")},  // unknown escape: a backslash
      {"\"a\"=\"x\\\"y\"", true, REG_SZ, StringBytes(u"x\"y")},
      {"\"a\"=\"\"", true, REG_SZ, StringBytes(u"")},
      {"\"a\"=\"x", false, 0, {}},                        // unclosed string
      {"\"a\"=\"x\" junk", false, 0, {}},                 // text after the value
      {"\"a\"=dword:a", true, REG_DWORD, {10, 0, 0, 0}},  // short hand-written dword
      {"\"a\"=DWORD:0000000A", true, REG_DWORD, {10, 0, 0, 0}},
      {"\"a\"=dword:123456789", false, 0, {}},  // nine digits
      {"\"a\"=dword:", false, 0, {}},
      {"\"a\"=dword:xyz", false, 0, {}},
      {"\"a\"=hex:", true, REG_BINARY, {}},
      {"\"a\"=hex: 1 , fF ", true, REG_BINARY, {0x01, 0xff}},
      {"\"a\"=hex:01,", false, 0, {}},  // trailing comma
      {"\"a\"=hex:01,,02", false, 0, {}},
      {"\"a\"=hex:100", false, 0, {}},  // not a byte
      {"\"a\"=hex(2):41,00,00,00", true, REG_EXPAND_SZ, {0x41, 0, 0, 0}},
      {"\"a\"=hex(b):01", true, REG_QWORD, {1}},
      {"\"a\"=hex(zz):01", false, 0, {}},
      {"\"a\"=hex(2)01", false, 0, {}},
      {"\"a\"=-", false, 0, {}},  // a deletion means nothing here
      {"\"a\"=str:\"x\"", false, 0, {}},
      {"\"a\"", false, 0, {}},
      {"\"a", false, 0, {}},
      {"@", false, 0, {}},
      {"a=1", false, 0, {}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string("[HKEY_CURRENT_USER\\K]\n") + c.line + "\n";
    const RegTextParseResult parsed = RegTextParser::Parse(text, kHive);
    const RegKey* key = FindRegKey(parsed.root, {u"K"});
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(c.loaded ? 0u : 1u, parsed.droppedLines);
    ASSERT_EQ(c.loaded ? 1u : 0u, key->Values().size());
    if (c.loaded) {
      EXPECT_EQ(c.type, key->Values()[0].type);
      EXPECT_EQ(c.data, key->Values()[0].data);
    }
  }
}

TEST(RegTextParserTest, HandEditedFilesLoadWhatIsReadable) {
  const std::string text =
      "\xEF\xBB\xBF"                              // UTF-8 byte-order mark
      "Windows Registry Editor Version 5.00\r\n"  // CRLF line ends
      "\"Orphan\"=\"before any section\"\r\n"     // dropped: no key yet
      "; a comment\r\n"
      "[hkey_current_user\\Software\\ORX]\r\n"  // hive name in any case
      "\"A\"=dword:00000001\r\n"
      "[HKEY_LOCAL_MACHINE\\Software]\r\n"  // another hive: dropped with its value
      "\"Foreign\"=dword:00000001\r\n"
      "[HKEY_CURRENT_USER\\Bad\\\\Path]\r\n"  // empty level: dropped with its value
      "\"Lost\"=dword:00000001\r\n"
      "[-HKEY_CURRENT_USER\\Software\\ORX]\r\n"  // deletion section: not applied
      "[HKEY_CURRENT_USER\\SOFTWARE\\orx]\r\n"   // the same key again: merged
      "\"A\"=dword:00000002\r\n"                 // repeated value: the last one wins
      "\"Bin\"=hex:01,\\\r\n"
      "  02,\\\r\n"
      "  03\r\n"
      "\"Cut\"=hex:01,\\\r\n"  // continuation cut by the next entry
      "\"B\"=\"after\"\r\n"
      "garbage line\r\n";
  const RegTextParseResult parsed = RegTextParser::Parse(text, kHive);
  EXPECT_EQ(8u, parsed.droppedLines);
  EXPECT_EQ(1u, parsed.root.SubkeyCount());  // only Software: the bad sections made nothing
  const RegKey* orx = FindRegKey(parsed.root, {u"Software", u"ORX"});
  ASSERT_NE(nullptr, orx);
  ASSERT_EQ(3u, orx->Values().size());
  EXPECT_EQ((std::vector<BYTE>{2, 0, 0, 0}), orx->FindValue(u"a")->data);
  EXPECT_EQ((std::vector<BYTE>{1, 2, 3}), orx->FindValue(u"Bin")->data);
  EXPECT_EQ(StringBytes(u"after"), orx->FindValue(u"B")->data);
}

TEST(RegTextParserTest, Utf16FileWithByteOrderMark) {
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"键\"=\"值\"\r\n";
  std::string bytes = "\xFF\xFE";
  for (BYTE b : Utf16Bytes(text)) bytes += char(b);
  const RegTextParseResult parsed = RegTextParser::Parse(bytes, kHive);
  const RegKey* key = FindRegKey(parsed.root, {u"K"});
  ASSERT_NE(nullptr, key);
  ASSERT_NE(nullptr, key->FindValue(u"键"));
  EXPECT_EQ(StringBytes(u"值"), key->FindValue(u"键")->data);
}

TEST(RegTextParserTest, LastLineWithoutNewlineOnlyWhenComplete) {
  const struct {
    const char* last;
    bool loaded;
  } cases[] = {
      {"\"a\"=\"x\"", true},           // closed by its quote
      {"\"a\"=dword:00000001", true},  // all eight digits
      {"\"a\"=dword:0000000", false},  // maybe cut
      {"\"a\"=hex:01,02", false},      // maybe cut at a comma
      {"[HKEY_CURRENT_USER\\New]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    const RegTextParseResult parsed = RegTextParser::Parse(std::string("[HKEY_CURRENT_USER\\K]\n") + c.last, kHive);
    const RegKey* key = FindRegKey(parsed.root, {u"K"});
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(c.loaded ? 1u : 0u, key->Values().size());
    EXPECT_EQ(nullptr, FindRegKey(parsed.root, {u"New"}));
  }
}

// Every key and value of part is in whole, with the same data.
::testing::AssertionResult IsPartOf(const RegKey& part, const RegKey& whole, const std::string& where) {
  for (const RegValue& v : part.Values()) {
    const RegValue* w = whole.FindValue(v.name);
    if (!w || !(*w == v)) return ::testing::AssertionFailure() << "value not in the original under " << where;
  }
  for (size_t i = 0; i < part.SubkeyCount(); ++i) {
    const RegKey& sub = part.SubkeyAt(i);
    const RegKey* w = whole.FindSubkey(sub.Name());
    if (!w) return ::testing::AssertionFailure() << "key not in the original under " << where;
    if (auto r = IsPartOf(sub, *w, where + "\\"); !r) return r;
  }
  return ::testing::AssertionSuccess();
}

TEST(RegTextParserTest, EveryCutOfAFileLoadsOnlyTrueData) {
  RegKey root = SampleHive();
  CreateRegKey(root, {u"Software", u"ORX", u"Sub"}, nullptr).SetValue(u"Tail", REG_SZ, StringBytes(u"x\\\"y"));
  const std::string text = RegTextWriter::Write(kHive, root);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const RegTextParseResult parsed = RegTextParser::Parse(text.substr(0, cut), kHive);
    ASSERT_TRUE(IsPartOf(parsed.root, root, "cut at " + std::to_string(cut)));
  }
  EXPECT_TRUE(RegTextParser::Parse(text, kHive).root == root);
}

TEST(RegTextParserTest, MutatedFilesNeverCrashAndSettleAfterOneRewrite) {
  const std::string original = RegTextWriter::Write(kHive, SampleHive());
  std::mt19937 random(20240611);  // fixed seed: a failure can be replayed
  const std::string alphabet = "[]\"\\@=,:;-()\n\r\t 0fxhexdword\xEF\xBF\xBD\xC3\x80";
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (int round = 0; round < 3000; ++round) {
    std::string text = original;
    const int edits = 1 + int(pick(8));
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = pick(text.size());
      switch (pick(5)) {
        case 0:
          text[at] = char(random());
          break;  // any byte
        case 1:
          text.insert(at, 1, alphabet[pick(alphabet.size())]);
          break;  // syntax-ish byte
        case 2:
          text.erase(at, 1 + pick(20));
          break;
        case 3:
          text.insert(at, text.substr(pick(text.size()), 1 + pick(40)));
          break;
        case 4:
          text.resize(at);
          break;  // truncation
      }
    }
    const RegTextParseResult first = RegTextParser::Parse(text, kHive);
    const std::string rewritten = RegTextWriter::Write(kHive, first.root);
    const RegTextParseResult second = RegTextParser::Parse(rewritten, kHive);
    ASSERT_EQ(0u, second.droppedLines) << "round " << round << "\n" << rewritten;
    ASSERT_TRUE(second.root == first.root) << "round " << round << "\n" << text;
  }
}

}  // namespace
