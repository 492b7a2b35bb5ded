// Writes a hive as ".reg" text (UTF-8):
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\ORX]
//   @="default value"
//   "Name"="text with \\ and \" escaped"
//   "Count"=dword:0000000a
//   "Blob"=hex:01,02,03
//   "Path"=hex(2):25,00,41,00,25,00,00,00
//
// One section per key, depth-first in enumeration order, each followed by a blank line;
// the hive's root gets a section only when it has values. Values are written losslessly:
// a REG_SZ is written as a quoted string only when its bytes are exactly a UTF-16 text
// with one terminating NUL that survives the round trip (no line break, no embedded NUL,
// no unpaired surrogate); any other REG_SZ is written as hex(1), a REG_DWORD of other
// than 4 bytes as hex(4), REG_EXPAND_SZ always as hex(2) (UTF-16LE bytes), other types as
// hex(type). Long hex lists are wrapped below 80 columns with a trailing '\'.
#pragma once

#include "platform/registry/RegKey.h"

#include <string>
#include <string_view>

class RegTextWriter {
 public:
  static constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

  // The whole file for the hive named hiveName ("HKEY_CURRENT_USER") whose root is root.
  static std::string Write(std::u16string_view hiveName, const RegKey& root);

 private:
  static void WriteKey(std::string& out, const std::string& path, const RegKey& key, bool isRoot);
  static void WriteValue(std::string& out, const RegValue& value);
  static void WriteHex(std::string& out, std::string line, const std::vector<BYTE>& data);
  static std::string Quote(std::u16string_view text);
  // The text of a REG_SZ that can be written as a quoted string (see above).
  static bool PlainString(const RegValue& value, std::u16string* text);
};
