// libFuzzer target for the ORX reader (built when the compiler is clang):
//   cmake -DCMAKE_CXX_COMPILER=clang++ ... && ./orxreader_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>

#include "tools/orxinfo/OrxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const OrxFile file = ReadOrxFile(OrxMemorySource(data, size));
  for (const auto& v : file.violations)
    if (v.message.empty()) __builtin_trap();
  return 0;
}
