// Where the list file and the logs live: the rule over its inputs, a writable program folder
// kept as it is, and a program folder the user may not write (an installed copy) sending
// them to the per-user data folder, made on first use with mode 0700.
#include "transcoder/tasks/DataFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/kernel/WString.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

TEST(DataFolderTest, Rule) {
  struct Case {
    bool writable;
    const char* xdgDataHome;
    const char* home;
    std::u16string expected;
  };
  const Case cases[] = {
      {true, "/x/data", "/home/u", u"/opt/orx"},
      {false, "/x/data", "/home/u", u"/x/data/orx-transcoder"},
      {false, nullptr, "/home/u", u"/home/u/.local/share/orx-transcoder"},
      {false, "", "/home/u", u"/home/u/.local/share/orx-transcoder"},
      {false, "relative/data", "/home/u", u"/home/u/.local/share/orx-transcoder"},  // not absolute: ignored
      {false, "/x/data/", "/home/u", u"/x/data/orx-transcoder"},
      {false, nullptr, nullptr, u""},
      {false, nullptr, "relative", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ChooseDataFolder(u"/opt/orx", c.writable, c.xdgDataHome, c.home))
        << c.writable << " " << (c.xdgDataHome ? c.xdgDataHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

class DataFolderOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) oldDataHome_ = old;
    hadDataHome_ = old != nullptr;
    // Every user may reach and write it: the unprivileged child below makes folders in it.
    fs::permissions(data_.Path(), fs::perms::all);
    dataHome_ = (data_.Path() / "deep" / "share").string();
    setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
  }
  void TearDown() override {
    if (hadDataHome_)
      setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }

  TempFolder program_;
  TempFolder data_;
  std::string dataHome_;
  std::string oldDataHome_;
  bool hadDataHome_ = false;
};

TEST_F(DataFolderOnDisk, WritableProgramFolderKeepsTheFiles) {
  EXPECT_EQ(program_.Wide(), DataFolder(program_.Wide()));
  EXPECT_FALSE(fs::exists(dataHome_));  // nothing made for nothing
}

// The installed case. Root may write anywhere, so as root the check runs in a child that
// has become the unprivileged user "nobody" (uid and gid 65534), for whom the root-owned
// program folder is read-only; any other user gets the folder made read-only instead.
TEST_F(DataFolderOnDisk, ReadOnlyProgramFolderUsesTheUserDataFolder) {
  const bool root = geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  fs::permissions(program_.Path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  std::string answer;
  if (root) {
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
      const std::string folder = WideToUtf8(DataFolder(program_.Wide()));
      _exit(write(pipeEnds[1], folder.data(), folder.size()) == static_cast<ssize_t>(folder.size()) ? 0 : 3);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    answer = WideToUtf8(DataFolder(program_.Wide()));
  }
  fs::permissions(program_.Path(), fs::perms::owner_all);

  const std::string expected = dataHome_ + "/orx-transcoder";
  EXPECT_EQ(expected, answer);
  struct stat made {};
  ASSERT_EQ(0, stat(expected.c_str(), &made)) << "made on first use, with its missing parents";
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_EQ(0700u, made.st_mode & 0777u);
  EXPECT_EQ(root ? kNobody : geteuid(), made.st_uid);
}

}  // namespace
