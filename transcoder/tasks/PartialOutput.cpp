#include "transcoder/tasks/PartialOutput.h"

#include "platform/kernel/Files.h"

std::u16string TemporaryOutputPath(const std::u16string& dstPath) { return dstPath + u".!rx"; }

void DeletePartialOutput(const std::u16string& dstPath) {
  const std::u16string stats = dstPath + u".h264tmp";
  const std::u16string mbtree = stats + u".mbtree";
  for (const std::u16string& path : {TemporaryOutputPath(dstPath), stats, mbtree, stats + u".temp", mbtree + u".temp"})
    DeleteFileW(path.c_str());
}
