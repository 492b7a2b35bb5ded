/*
 * Turns single paths or the entries of one folder into new task records at the end of the list.
 * AddFolder filters the entries and passes each match to AddTask, which refuses duplicates. The
 * remux test looks at the path's ending alone.
 */
#include "transcoder/tasks/TaskCreation.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/WString.h"

#include <memory>

bool AddTask(TaskList& tasks, const std::u16string& path) {
  for (size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].srcPath == path) return false;
  auto task = std::make_unique<DSTranscodeConfig>();
  task->srcPath = path;
  // On refusal the record is freed here and the list is unchanged.
  if (!task->InitForSource(path)) return false;
  tasks.Append(std::move(task));
  return true;
}

namespace {

bool HasFolderExtension(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  // The extension keeps its dot: "a.b.mp4" gives ".mp4", while "a.MP4" matches nothing.
  const std::u16string ext = name.substr(dot);
  for (const char16_t* wanted : {u".avi", u".mkv", u".rmvb", u".ts", u".mp4", u".flv", u".wmv"})
    if (ext == wanted) return true;
  return false;
}

}  // namespace

int AddFolder(TaskList& tasks, const std::u16string& folder) {
  std::u16string prefix = folder;
  if (prefix.empty() || prefix.back() != u'/') prefix += u'/';
  WIN32_FIND_DATAW entry{};
  HANDLE find = FindFirstFileW((prefix + u"*.*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  constexpr DWORD kSkipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
  int added = 0;
  do {
    const std::u16string name(entry.cFileName);
    // AddTask comes last because it changes the list; a file already listed is not counted.
    if ((entry.dwFileAttributes & kSkipped) == 0 && HasFolderExtension(name) && AddTask(tasks, prefix + name)) ++added;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return added;
}

bool IsRemuxCandidate(const std::u16string& path) {
  const size_t n = path.size();
  std::u16string last4 = path.substr(n >= 4 ? n - 4 : 0);
  for (char16_t& c : last4) c = WCharToUpper(c);
  if (last4 == u".MP4" || last4 == u".MOV" || last4 == u".3GP" || last4 == u".M4V") return true;
  // "a.qt" becomes "A.QT", whose last three characters match.
  return last4.size() >= 3 && last4.compare(last4.size() - 3, 3, u".QT") == 0;
}
