/*
 * Turns registry text into a RegKey tree, counting entries it cannot use in droppedLines instead
 * of failing. Parse settles the encoding, the constructor cuts the text into trimmed lines, and
 * Run hands each entry to ParseSection or ParseValue. They share current_, the key that receives
 * values, which is null until a section is accepted and again after one is refused. A last line
 * without a line feed may have been cut short, so it is held to stricter rules.
 */
#include "platform/registry/RegTextParser.h"

#include "platform/kernel/WString.h"
#include "platform/registry/RegPath.h"
#include "platform/registry/Registry.h"

namespace {

// Counting '\r' as blank lets Trim remove it from CRLF line ends.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Only s is folded to lower case, so prefix must already be lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to maxDigits hex digits and nothing else.
bool ParseHexNumber(std::string_view s, size_t maxDigits, DWORD* value) {
  // Callers pass a maxDigits of 8 or less, so the shifts below lose no digit of a 32-bit value.
  // "1f" gives 1, then 1 << 4 | 15 = 31.
  if (s.empty() || s.size() > maxDigits) return false;
  DWORD v = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    v = v << 4 | DWORD(d);
  }
  *value = v;
  return true;
}

// A UTF-16LE file (with its byte-order mark) as UTF-8.
std::string Utf16FileToUtf8(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  // The low byte comes first: 41 00 becomes 0x0041. The BYTE casts stop a char above 0x7F from
  // being sign-extended, and an odd last byte is ignored.
  for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(BYTE(bytes[2 * i]) | BYTE(bytes[2 * i + 1]) << 8);
  return WideToUtf8(units);
}

void AppendUtf16(std::vector<BYTE>* bytes, std::u16string_view text) {
  for (char16_t c : text) {
    bytes->push_back(BYTE(c & 0xFF));
    bytes->push_back(BYTE(c >> 8));
  }
}

}  // namespace

RegTextParseResult RegTextParser::Parse(std::string_view text, std::u16string_view hiveName) {
  // Declared outside the branch because text, and through it the parser's lines_, may point into
  // this string until Run has finished.
  std::string converted;
  if (text.size() >= 2 && BYTE(text[0]) == 0xFF && BYTE(text[1]) == 0xFE) {
    converted = Utf16FileToUtf8(text.substr(2));
    text = converted;
  } else if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  RegTextParser parser(text, hiveName);
  parser.Run();
  return std::move(parser.result_);
}

RegTextParser::RegTextParser(std::string_view text, std::u16string_view hiveName) : hive_(hiveName) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      // What follows the last line feed is marked as unterminated; text that ends in a line feed
      // has no such line.
      lines_.push_back(Line{Trim(text), false});
      break;
    }
    lines_.push_back(Line{Trim(text.substr(0, end)), true});
    text.remove_prefix(end + 1);
  }
}

void RegTextParser::Run() {
  bool seenContent = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.text.empty() || line.text.front() == ';') continue;
    const bool first = !seenContent;
    seenContent = true;
    // The signature is accepted only as the first line that is neither blank nor a comment; later
    // it counts as dropped.
    if (first && (line.text.starts_with("Windows Registry Editor") || line.text.starts_with("REGEDIT"))) continue;
    if (line.text.front() == '[') {
      ParseSection(line);
    } else if (line.text.front() == '"' || line.text.front() == '@') {
      // Passed by address because a value may use up continuation lines, and the loop must go on
      // after the last of them.
      ParseValue(&i);
    } else {
      ++result_.droppedLines;
    }
  }
}

void RegTextParser::ParseSection(const Line& line) {
  // Cleared first, so that values below a refused section are dropped rather than stored in the
  // previous key.
  current_ = nullptr;
  const std::string_view text = line.text;
  // A key name may itself contain ']', so on an unterminated line a closing bracket does not prove
  // that the name is whole. A section starting with "[-" is refused as well.
  if (!line.terminated || text.size() < 2 || text.back() != ']' || text[1] == '-') {
    ++result_.droppedLines;
    return;
  }
  const std::u16string inner = Utf8ToWide(text.substr(1, text.size() - 2));
  const size_t cut = inner.find(u'\\');
  // Without a backslash the whole text is compared, and the section then means the root with an
  // empty path.
  if (CompareRegNames(std::u16string_view(inner).substr(0, cut), hive_) != 0) {
    ++result_.droppedLines;
    return;
  }
  RegPath path;
  if (cut != std::u16string::npos) {
    std::u16string_view rest = std::u16string_view(inner).substr(cut + 1);
    while (true) {
      const size_t next = rest.find(u'\\');
      const std::u16string_view name = rest.substr(0, next);
      // This refuses an empty level too, so a trailing backslash drops the section here, although
      // ParseRegPath would accept it.
      if (!IsValidKeyName(name)) {
        ++result_.droppedLines;
        return;
      }
      path.emplace_back(name);
      if (next == std::u16string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
  }
  // A section without values still creates its key, and a repeated section returns to the same
  // one.
  current_ = &CreateRegKey(result_.root, path, nullptr);
}

void RegTextParser::ParseValue(size_t* index) {
  std::string_view rest = lines_[*index].text;
  bool strict = !lines_[*index].terminated;
  std::string name;
  // '@' leaves name empty, which is how the default value is stored.
  if (rest.front() == '@') {
    rest.remove_prefix(1);
  } else if (!ParseQuoted(&rest, &name)) {
    ++result_.droppedLines;
    return;
  }
  rest = Trim(rest);
  if (rest.empty() || rest.front() != '=') {
    ++result_.droppedLines;
    return;
  }
  std::string data(Trim(rest.substr(1)));
  // Joined before the checks on key and name, so that a value refused there takes its continuation
  // lines along and counts once.
  if (StartsWithNoCase(data, "hex") && !JoinContinuation(index, &data, &strict)) {
    ++result_.droppedLines;
    return;
  }
  const std::u16string wideName = Utf8ToWide(name);
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
  if (!current_ || !IsValidValueName(wideName) || !ParseData(data, strict, &type, &bytes)) {
    ++result_.droppedLines;
    return;
  }
  // When a name is repeated within a key, the later entry wins.
  current_->SetValue(wideName, type, std::move(bytes));
}

bool RegTextParser::JoinContinuation(size_t* index, std::string* data, bool* strict) const {
  // "hex:01,02,\" followed by "03" becomes "hex:01,02,03"; the loop goes on while the joined text
  // still ends in a backslash.
  while (!data->empty() && data->back() == '\\') {
    data->pop_back();
    // The next line continues the list, unless the file ends or a new entry starts there
    // (the list was cut): then the value is dropped and the entry is read on its own.
    const size_t next = *index + 1;
    if (next >= lines_.size()) return false;
    const std::string_view text = lines_[next].text;
    // Returning before *index moves leaves this line for Run to read next.
    if (!text.empty() && (text.front() == '[' || text.front() == '"' || text.front() == '@')) return false;
    *index = next;
    *data += text;
    if (!lines_[next].terminated) *strict = true;
  }
  return true;
}

bool RegTextParser::ParseData(std::string_view data, bool strict, DWORD* type, std::vector<BYTE>* bytes) {
  if (!data.empty() && data.front() == '"') {
    std::string text;
    if (!ParseQuoted(&data, &text) || !Trim(data).empty()) return false;
    *type = REG_SZ;
    AppendUtf16(bytes, Utf8ToWide(text));
    // The stored string includes its terminator: "Ab" becomes 41 00 62 00 00 00. The length is
    // given because a view built from the pointer alone would stop at the null and be empty.
    AppendUtf16(bytes, std::u16string_view(u"\0", 1));
    return true;
  }
  if (StartsWithNoCase(data, "dword:")) {
    const std::string_view digits = Trim(data.substr(6));
    DWORD v = 0;
    // A cut line could turn dword:00000010 into dword:0000001, a different number, so strict mode
    // wants all eight digits. The value is stored low byte first: 0x12345678 gives 78 56 34 12.
    if ((strict && digits.size() != 8) || !ParseHexNumber(digits, 8, &v)) return false;
    *type = REG_DWORD;
    *bytes = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    return true;
  }
  if (strict) return false;  // a hex list at the cut end of a file may be cut itself
  if (StartsWithNoCase(data, "hex:")) {
    *type = REG_BINARY;
    return ParseHexList(data.substr(4), bytes);
  }
  if (StartsWithNoCase(data, "hex(")) {
    // In "hex(2):" close is 5, so the type is the one digit at 4 and the list starts at 7.
    const size_t close = data.find("):");
    if (close == std::string_view::npos || !ParseHexNumber(data.substr(4, close - 4), 8, type)) return false;
    return ParseHexList(data.substr(close + 2), bytes);
  }
  return false;
}

// Moves *rest past the closing quote only on success; without that quote it fails, and *text may
// hold a partial result.
bool RegTextParser::ParseQuoted(std::string_view* rest, std::string* text) {
  std::string_view s = *rest;
  if (s.empty() || s.front() != '"') return false;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      *rest = s.substr(i + 1);
      return true;
    }
    // The escaped character is taken and skipped in one step, so an escaped quote does not end the
    // string.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      *text += s[++i];
      continue;
    }
    // A backslash before any other character is a plain backslash (hand-edited paths).
    *text += c;
  }
  return false;
}

bool RegTextParser::ParseHexList(std::string_view list, std::vector<BYTE>* bytes) {
  list = Trim(list);
  // An empty list is a valid value of zero bytes.
  if (list.empty()) return true;
  while (true) {
    const size_t comma = list.find(',');
    DWORD b = 0;
    // An empty item fails here, so "01,,02" and a trailing comma are refused. Bytes already added
    // stay in *bytes, and ParseValue discards them.
    if (!ParseHexNumber(Trim(list.substr(0, comma)), 2, &b)) return false;
    bytes->push_back(BYTE(b));
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}
