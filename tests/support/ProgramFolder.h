// A program folder of a test's (or a benchmark's) own: a copy of one program of build/bin,
// whose own folder is then the program folder (its task list, task log and debug log are
// written there), beside links to the rest of what the build put into build/bin.
//
// Only what the build makes is linked: programs, libraries and plugin files, all
// executable. The files that runs of build/bin's programs by hand leave there (the task
// log, the task list and its lock, the debug log) are not: linked, they would make every
// program folder share one task log with build/bin and with each other.
#pragma once

#include <filesystem>
#include <string>

namespace orxtest {

inline void MakeProgramFolder(const std::filesystem::path& binFolder, const std::filesystem::path& folder,
                              const std::string& copied) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(binFolder)) {
    if (!entry.is_regular_file() || (entry.status().permissions() & fs::perms::owner_exec) == fs::perms::none) continue;
    const fs::path target = folder / entry.path().filename();
    if (entry.path().filename() == copied)
      fs::copy_file(entry.path(), target);
    else
      fs::create_symlink(entry.path(), target);
  }
}

}  // namespace orxtest
