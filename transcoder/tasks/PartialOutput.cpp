#include "transcoder/tasks/PartialOutput.h"

#include "platform/kernel/Files.h"

void DeletePassFileLeftovers(const std::u16string& dstPath) {
  const std::u16string stats = PassStatisticsPath(dstPath);
  const std::u16string mbtree = stats + u".mbtree";
  for (const std::u16string& path : {stats, mbtree, stats + u".temp", mbtree + u".temp"}) DeleteFileW(path.c_str());
}
