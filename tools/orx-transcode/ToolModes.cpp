#include "tools/orx-transcode/ToolModes.h"

#include "tools/orx-transcode/ProbeJson.h"

#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/tasks/TaskCreation.h"
#include "transcoder/tasks/TaskListFile.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

#include <cstdio>

namespace {

// The defaults new tasks take, read as the main window reads them at start-up.
void LoadTaskDefaults() {
  LoadOutputDirectory();
  LoadDeclarationDefaults();
  LoadLogoDefaults();
  LoadVideoDefaults();
}

std::u16string AbsolutePath(const std::string& utf8) {
  const std::u16string path = Utf8ToWide(utf8);
  if (!path.empty() && path.front() == u'/') return path;
  return PathJoin(GetCurrentDirectoryString(), path);
}

bool IsFolder(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Adds every source as "添加文件" or "添加文件夹" would; answers how many tasks were added.
int AddSources(TaskList& tasks, const ToolOptions& options) {
  int added = 0;
  for (const std::string& source : options.sources) {
    const std::u16string path = AbsolutePath(source);
    if (IsFolder(path))
      added += AddFolder(tasks, path);
    else if (AddTask(tasks, path))
      ++added;
  }
  return added;
}

}  // namespace

int RunProbe(const ToolOptions& options) {
  LoadTaskDefaults();
  TaskList tasks;
  AddSources(tasks, options);
  bool allProbed = true;
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (!ProbeTask(tasks[i])) allProbed = false;
    std::printf("%s\n", ProbeJson(tasks[i]).c_str());
    std::fflush(stdout);  // one complete line per source, even when a later one is slow
  }
  return allProbed ? kExitOk : kExitFailed;
}

int RunQueue(const ToolOptions& options, const std::u16string& programFolder) {
  LoadTaskDefaults();
  TaskList tasks;
  const std::u16string listPath = PathJoin(programFolder, kTaskListFileName);
  // A list that exists but cannot be read whole (another version, damaged) would be
  // replaced by the new tasks alone: leave it for the user instead of losing it.
  TaskListLoadError error;
  if (!LoadTaskList(programFolder, tasks, &error) && GetFileAttributesW(listPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "orx-transcode: cannot read the task list %s (%s); it is left unchanged\n",
                 WideToUtf8(listPath).c_str(), DescribeLoadError(error).c_str());
    return kExitFailed;
  }
  const size_t before = tasks.size();
  const int added = AddSources(tasks, options);
  const DWORD saveError = SaveTaskList(programFolder, tasks);
  if (saveError != ERROR_SUCCESS) {
    std::fprintf(stderr, "orx-transcode: cannot save %s (error %u)\n", WideToUtf8(listPath).c_str(), saveError);
    return kExitFailed;
  }
  std::fprintf(stderr, "orx-transcode: %d task(s) added, %zu in the list\n", added, before + added);
  return kExitOk;
}
