/*
 * Names a transcode's temporary output and deletes it together with the encoder's pass files.
 */
#include "transcoder/tasks/PartialOutput.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/WString.h"

// The suffix must equal the first entry of kPartialOutputSuffixes, or DeletePartialOutput would
// leave this file behind.
std::u16string TemporaryOutputPath(const std::u16string& dstPath) { return dstPath + u".!rx"; }

void DeletePartialOutput(const std::u16string& dstPath) {
  for (const char* suffix : kPartialOutputSuffixes) DeleteFileW((dstPath + Utf8ToWide(suffix)).c_str());
}
