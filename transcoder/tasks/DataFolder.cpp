#include "transcoder/tasks/DataFolder.h"

#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr const char16_t* kDataFolderName = u"orx-transcoder";

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// The home folder: $HOME, else the password database's entry (a service without HOME).
const char* HomeFolder() {
  const char* home = std::getenv("HOME");
  if (IsAbsolute(home)) return home;
  const passwd* entry = getpwuid(getuid());
  return entry ? entry->pw_dir : nullptr;
}

// mkdir -p with mode 0700 for the folders it makes; existing folders stay as they are.
void MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
}

}  // namespace

std::u16string ChooseDataFolder(const std::u16string& programFolder, bool programFolderWritable,
                                const char* xdgDataHome, const char* home) {
  if (programFolderWritable) return programFolder;
  if (IsAbsolute(xdgDataHome)) return PathJoin(Utf8ToWide(xdgDataHome), kDataFolderName);
  if (IsAbsolute(home)) return PathJoin(PathJoin(Utf8ToWide(home), u".local/share"), kDataFolderName);
  return {};
}

std::u16string DataFolder(const std::u16string& programFolder) {
  // The effective user's right decides (AT_EACCESS): that is who will write the files.
  const bool writable = ::faccessat(AT_FDCWD, WideToUtf8(programFolder).c_str(), W_OK, AT_EACCESS) == 0;
  const std::u16string folder = ChooseDataFolder(programFolder, writable, std::getenv("XDG_DATA_HOME"), HomeFolder());
  if (folder.empty()) return programFolder;  // no home at all: the old place, whose writes fail
  if (!writable) MakeFolders(WideToUtf8(folder));
  return folder;
}
