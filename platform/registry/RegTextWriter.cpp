/*
 * Turns a tree of keys into text by appending to one string that is handed down through the calls.
 * Write puts the header first, WriteKey emits a key's section and then recurses into its subkeys,
 * and WriteValue picks the form of each value. The readable forms, quoted text and dword, are
 * tried first; a value they cannot express exactly goes to WriteHex as raw bytes. No state is kept
 * between calls.
 */
#include "platform/registry/RegTextWriter.h"

#include "platform/kernel/WString.h"
#include "platform/registry/RegPath.h"
#include "platform/registry/Registry.h"

#include <cstdio>

namespace {

// Hex lists wrap before this column, leaving room for the continuation '\' (the usual
// .reg files stay within 80 columns).
constexpr size_t kHexLineLimit = 78;

// The UTF-16LE units of data (an odd last byte is left out).
std::u16string Utf16Units(const std::vector<BYTE>& data) {
  std::u16string units(data.size() / 2, u'\0');
  // Low byte first: the bytes 41 00 give 0x0041, 'A'.
  for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
  return units;
}

}  // namespace

std::string RegTextWriter::Write(std::u16string_view hiveName, const RegKey& root) {
  std::string out = kHeader;
  out += "\n\n";
  WriteKey(out, WideToUtf8(hiveName), root, true);
  return out;
}

void RegTextWriter::WriteKey(std::string& out, const std::string& path, const RegKey& key, bool isRoot) {
  // A subkey without values still gets its section; a leaf key would otherwise vanish when the
  // text is read back.
  if (!isRoot || !key.Values().empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (const RegValue& value : key.Values()) WriteValue(out, value);
    out += '\n';
  }
  for (size_t i = 0; i < key.SubkeyCount(); ++i) {
    const RegKey& sub = key.SubkeyAt(i);
    WriteKey(out, path + '\\' + WideToUtf8(sub.Name()), sub, false);
  }
}

void RegTextWriter::WriteValue(std::string& out, const RegValue& value) {
  std::string line = value.name.empty() ? std::string("@") : Quote(value.name);
  line += '=';
  std::u16string text;
  if (PlainString(value, &text)) {
    out += line + Quote(text) + '\n';
    return;
  }
  if (value.type == REG_DWORD && value.data.size() == 4) {
    // The bytes 0a 00 00 00 give v = 10, written as dword:0000000a.
    const DWORD v =
        DWORD(value.data[0]) | DWORD(value.data[1]) << 8 | DWORD(value.data[2]) << 16 | DWORD(value.data[3]) << 24;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", v);
    out += line + "dword:" + digits + '\n';
    return;
  }
  if (value.type == REG_BINARY) {
    line += "hex:";
  } else {
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", unsigned(value.type));
    line += prefix;
  }
  WriteHex(out, std::move(line), value.data);
}

void RegTextWriter::WriteHex(std::string& out, std::string line, const std::vector<BYTE>& data) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    std::string piece{kDigits[data[i] >> 4], kDigits[data[i] & 15]};
    if (i + 1 < data.size()) piece += ',';
    // The first byte stays on the name's line however long the name is. After "Blob"=hex: (11
    // characters) 22 bytes of 3 characters reach column 77, and the next would pass 78, so the
    // line ends with '\' there. Empty data skips the loop and leaves just the prefix.
    if (i > 0 && line.size() + piece.size() > kHexLineLimit) {
      out += line + "\\\n";
      line = "  ";
    }
    line += piece;
  }
  out += line + '\n';
}

std::string RegTextWriter::Quote(std::u16string_view text) {
  std::string quoted = "\"";
  for (char c : WideToUtf8(text)) {
    // Testing single UTF-8 bytes is enough: the bytes of a multi-byte character are all 0x80 or
    // above, so none can equal '\' or '"'.
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

bool RegTextWriter::PlainString(const RegValue& value, std::u16string* text) {
  if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0) return false;
  std::u16string units = Utf16Units(value.data);
  if (units.back() != u'\0') return false;
  units.pop_back();  // the terminator
  // The length 3 is explicit because the set starts with a NUL, which would otherwise end it at
  // once.
  if (units.find_first_of(std::u16string_view(u"\0\r\n", 3)) != std::u16string::npos || HasUnpairedSurrogate(units))
    return false;
  *text = std::move(units);
  return true;
}
