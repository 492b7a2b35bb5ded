#include "transcoder/tasks/PartialOutput.h"

#include "platform/kernel/Files.h"

std::u16string TemporaryOutputPath(const std::u16string& dstPath) { return dstPath + u".!rx"; }

void DeletePartialOutput(const std::u16string& dstPath) {
  const std::u16string passFile = dstPath + u".h264tmp";
  for (const std::u16string& path : {TemporaryOutputPath(dstPath), passFile, passFile + u".mbtree"})
    DeleteFileW(path.c_str());
}
