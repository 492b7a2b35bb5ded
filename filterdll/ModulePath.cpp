#include "filterdll/ModulePath.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/kernel/WString.h"

std::u16string ThisModulePath() {
  // Any address inside this module identifies it; the loader knows the file it came
  // from. realpath makes a relative load path absolute.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return Utf8ToWide(info.dli_fname);
  return Utf8ToWide(resolved);
}
