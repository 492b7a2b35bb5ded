// libFuzzer target for the hive text parser: any bytes parse without a crash, and what
// was loaded writes out as text that reads back the same with nothing dropped.
#include "platform/registry/RegTextParser.h"
#include "platform/registry/RegTextWriter.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegTextParseResult first = RegTextParser::Parse(text, u"HKEY_CURRENT_USER");
  const std::string rewritten = RegTextWriter::Write(u"HKEY_CURRENT_USER", first.root);
  const RegTextParseResult second = RegTextParser::Parse(rewritten, u"HKEY_CURRENT_USER");
  if (second.droppedLines != 0 || !(second.root == first.root)) std::abort();
  return 0;
}
