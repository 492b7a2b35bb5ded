// Adding files and folders, and the remux-candidate rule.
#include "transcoder/tasks/TaskCreation.h"

#include "tests/support/TempFolder.h"
#include "transcoder/settings/SettingsStore.h"

#include "platform/kernel/WString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// A task is refused when its exact source path is already listed or when the path names no folder.
// The settings are shared by the process, so they are reset first.
TEST(TaskCreationTest, AddTaskSkipsDuplicatesAndPathsWithoutFolder) {
  Settings() = SettingsStore();
  TaskList list;
  EXPECT_TRUE(AddTask(list, u"/in/a.mkv"));
  EXPECT_FALSE(AddTask(list, u"/in/a.mkv"));
  EXPECT_TRUE(AddTask(list, u"/in/A.mkv"));  // exact, case-sensitive comparison
  EXPECT_FALSE(AddTask(list, u"a.mkv"));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(TaskNew, list[0].state);
  EXPECT_EQ(u"/in/a.orx", list[0].dstPath);
}

// Only files with one of the seven lower-case extensions, not hidden, not folders, not in
// subfolders; a trailing slash on the folder changes nothing.
TEST(TaskCreationTest, AddFolderPicksTheSevenExtensions) {
  TempFolder folder;
  for (const char* name : {"a.avi", "b.mkv", "c.rmvb", "d.ts", "e.mp4", "f.flv", "g.wmv", "h.MP4", "i.mov", "j.txt",
                           ".k.mp4", "l.mp4.bak", "noext"})
    folder.Write(name, "x");
  // The extension fits but this is a folder, so it must not be picked.
  std::filesystem::create_directory(folder.Path() / "sub.mkv");
  std::filesystem::create_directory(folder.Path() / "sub");
  folder.Write("sub/m.mkv", "x");

  TaskList list;
  EXPECT_EQ(7, AddFolder(list, folder.Wide()));
  std::vector<std::u16string> names;
  for (size_t i = 0; i < list.size(); ++i) names.push_back(list[i].srcPath);
  // A directory is listed in no particular order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  std::vector<std::u16string> expected;
  for (const char* name : {"a.avi", "b.mkv", "c.rmvb", "d.ts", "e.mp4", "f.flv", "g.wmv"})
    expected.push_back(folder.Wide(name));
  EXPECT_EQ(expected, names);

  // Paths are compared exactly, so this gives 0 only if the slash is not doubled; "//a.avi" would
  // count as a new file.
  EXPECT_EQ(0, AddFolder(list, folder.Wide() + u"/"));  // all present already
  EXPECT_EQ(0, AddFolder(list, folder.Wide("missing")));
}

TEST(TaskCreationTest, RemuxCandidates) {
  struct Case {
    const char16_t* path;
    bool candidate;
  };
  // The whole extension has to match, without regard to case, unlike AddFolder(), which leaves out
  // h.MP4. A dot is needed: ".qt" counts, while "qt" and "/a/bmp4" do not.
  const Case cases[] = {
      {u"/a/b.mp4", true}, {u"/a/b.Mp4", true}, {u"/a/b.MOV", true},   {u"/a/b.3gp", true},   {u"/a/b.m4v", true},
      {u"/a/b.qt", true},  {u"/a/b.QT", true},  {u"/a/b.mp4x", false}, {u"/a/b.mp42", false}, {u"/a/b.mkv", false},
      {u"/a/bmp4", false}, {u".qt", true},      {u"qt", false},        {u"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.candidate, IsRemuxCandidate(c.path)) << WideToUtf8(c.path);
}

}  // namespace
