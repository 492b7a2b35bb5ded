// Reads ".reg" text (the form RegTextWriter writes, and hand-edited variants of it) back
// into a hive, keeping whatever is readable.
//
// The text is UTF-8 (a UTF-8 byte-order mark is skipped; a UTF-16LE file with its mark is
// read too). It is read line by line; each line is a header, a blank line, a comment
// (';'), a section "[HIVE\path]" or a value line. Values belong to the last good section.
// What cannot be read is dropped and counted, and the rest goes on:
// - a section of another hive, a deletion section "[-...]", or a section whose path has
//   an empty or over-long level: its values are dropped with it;
// - a value line that does not parse (unclosed quote, unknown type, bad hex digit, a
//   trailing comma, text after the value), a deletion value ("name"=-), or any other line.
// Duplicate sections merge and a repeated value keeps its last data.
//
// A cut-off file must not load wrong data. Only the last line can be cut, and the writer
// ends every line with a newline, so a last line without one is taken only when it is
// complete by its own form: a quoted string with its closing quote, or a dword with all
// 8 digits. A hex list (maybe cut at a comma) and a section line there are dropped.
#pragma once

#include "platform/registry/RegKey.h"

#include <string>
#include <string_view>
#include <vector>

struct RegTextParseResult {
  RegKey root;
  // Lines whose content was not loaded (malformed, other hive, deletions): data that the
  // next write of the hive would lose.
  size_t droppedLines = 0;
};

class RegTextParser {
 public:
  // Reads text as the hive named hiveName ("HKEY_CURRENT_USER"; compared case-insensitively).
  static RegTextParseResult Parse(std::string_view text, std::u16string_view hiveName);

 private:
  struct Line {
    std::string_view text;  // without the line break, trimmed of blanks at both ends
    bool terminated;        // false only for a last line without a newline
  };

  RegTextParser(std::string_view text, std::u16string_view hiveName);
  void Run();
  void ParseSection(const Line& line);
  // Parses the value line at lines_[*index]; advances *index over its continuation lines.
  void ParseValue(size_t* index);
  bool JoinContinuation(size_t* index, std::string* data, bool* strict) const;
  static bool ParseData(std::string_view data, bool strict, DWORD* type, std::vector<BYTE>* bytes);
  static bool ParseQuoted(std::string_view* rest, std::string* text);
  static bool ParseHexList(std::string_view list, std::vector<BYTE>* bytes);

  std::vector<Line> lines_;
  std::u16string_view hive_;
  RegTextParseResult result_;
  RegKey* current_ = nullptr;  // the key of the last good section
};
