// Path helpers, the current directory and the program's and library's folders.
#include "platform/kernel/Path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/kernel/Files.h"
#include "platform/kernel/Library.h"
#include "platform/kernel/WString.h"

namespace {

// Checks how paths are split and joined, and how the calls that report folders and module names
// fill a caller's buffer. The split and join helpers work on strings alone, while the other tests
// compare with what the file system answers for the same place. Expected paths go through
// canonical() because the system reports folders with symbolic links resolved.
TEST(PathHelpersTest, SplitOnTheLastSlash) {
  struct Case {
    std::u16string path, fileName, folder, extension, withoutExtension;
  };
  // A dot starts an extension only within the last component and not as its first character, so
  // /a/b.dir/noext and /a/.hidden have none. The last dot wins: out.orx.!rx gives .!rx. A trailing
  // slash leaves an empty file name, and /top keeps / as its folder.
  const Case cases[] = {
      {u"/a/b/movie.mp4", u"movie.mp4", u"/a/b", u".mp4", u"/a/b/movie"},
      {u"/a/b.dir/noext", u"noext", u"/a/b.dir", u"", u"/a/b.dir/noext"},
      {u"/a/out.orx.!rx", u"out.orx.!rx", u"/a", u".!rx", u"/a/out.orx"},
      {u"/top", u"top", u"/", u"", u"/top"},
      {u"name.txt", u"name.txt", u"", u".txt", u"name"},
      {u"/a/.hidden", u".hidden", u"/a", u"", u"/a/.hidden"},
      {u"/a/b/", u"", u"/a/b", u"", u"/a/b/"},
      {u"", u"", u"", u"", u""},
      {u"C:\\win\\path.avi", u"C:\\win\\path.avi", u"", u".avi", u"C:\\win\\path"},  // '\' is no separator
  };
  for (const Case& c : cases) {
    const std::string what = WideToUtf8(c.path);
    EXPECT_EQ(PathFileName(c.path), c.fileName) << what;
    EXPECT_EQ(PathFolder(c.path), c.folder) << what;
    EXPECT_EQ(PathExtension(c.path), c.extension) << what;
    EXPECT_EQ(PathWithoutExtension(c.path), c.withoutExtension) << what;
  }
  // Joining gives one slash whether or not the folder ends in one, an empty folder adds none, and
  // an absolute second part replaces the first.
  EXPECT_EQ(PathJoin(u"/a", u"b.txt"), u"/a/b.txt");
  EXPECT_EQ(PathJoin(u"/a/", u"b.txt"), u"/a/b.txt");
  EXPECT_EQ(PathJoin(u"", u"b.txt"), u"b.txt");
  EXPECT_EQ(PathJoin(u"/a", u"/abs"), u"/abs");
}

TEST(CurrentDirectoryTest, GetAndSetWithWin32BufferRules) {
  // The current directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow.
  const std::u16string saved = GetCurrentDirectoryString();
  ASSERT_FALSE(saved.empty());
  ASSERT_TRUE(SetCurrentDirectoryW(u"/tmp"));
  const std::u16string tmp = Utf8ToWide(std::filesystem::canonical("/tmp").string());
  // The result has two meanings: a buffer that is too small gives the size needed with the
  // terminator, and success gives the length without it. For /tmp that is 5 and then 4.
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), tmp.size() + 1);  // the size it needs
  WCHAR small[2];
  EXPECT_EQ(GetCurrentDirectoryW(2, small), tmp.size() + 1);
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), tmp.size());
  EXPECT_EQ(std::u16string(buffer), tmp);
  EXPECT_FALSE(SetCurrentDirectoryW(u"/no/such/folder"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(SetCurrentDirectoryW(saved.c_str()));
}

TEST(ModuleFoldersTest, WindowsFolderHoldsThePlatformLibrary) {
  WCHAR buffer[1024];
  const UINT length = GetWindowsDirectoryW(buffer, 1024);
  ASSERT_GT(length, 0u);
  // The returned length leaves out the terminator, so it can size the string directly.
  const std::u16string windows(buffer, length);
  EXPECT_EQ(windows, Utf8ToWide(std::filesystem::canonical(ORX_BIN_DIR).string()));
  EXPECT_NE(GetFileAttributesW(PathJoin(windows, u"liborxplatform.so").c_str()), INVALID_FILE_ATTRIBUTES);
  // Three units cannot hold the path, so the answer is the size needed, terminator included.
  EXPECT_EQ(GetWindowsDirectoryW(buffer, 3), length + 1);
  // The 9 extra characters are "/system32".
  ASSERT_EQ(GetSystemDirectoryW(buffer, 1024), length + 9);
  EXPECT_EQ(std::u16string(buffer), windows + u"/system32");
}

TEST(ModuleFoldersTest, ModuleFileNames) {
  WCHAR buffer[1024];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 1024);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::u16string(buffer), Utf8ToWide(std::filesystem::canonical("/proc/self/exe").string()));
  // Cut to the buffer, terminated, with the buffer size and ERROR_INSUFFICIENT_BUFFER.
  WCHAR small[5];
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Five units hold four characters and the terminator, although the call answers 5.
  EXPECT_EQ(std::u16string(small), std::u16string(buffer, 4));

  const std::u16string library = PathJoin(GetWindowsDirectoryString(), u"liborxplatform.so");
  HMODULE module = LoadLibraryW(library.c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_GT(GetModuleFileNameW(module, buffer, 1024), 0u);
  EXPECT_EQ(std::u16string(buffer), library);
  FreeLibrary(module);
}

}  // namespace
