// The named mutex as a per-user single-instance lock, seen from a second process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"
#include "tests/platform/support/ScratchDir.h"

extern char** environ;

namespace {

// A running helper process with pipes to its stdin and from its stdout.
struct Helper {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;

  Helper(const std::string& name, const char* mode) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {KERNEL_LOCK_HELPER, name.c_str(), mode, nullptr};
    posix_spawn(&pid, KERNEL_LOCK_HELPER, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toChild = in[1];
    fromChild = out[0];
  }

  ~Helper() {
    if (toChild >= 0) close(toChild);
    if (fromChild >= 0) close(fromChild);
    if (pid > 0) Kill();
  }

  // The first line the helper printed (bounded by the helper's own 20 s alarm).
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(fromChild, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Closes its stdin and answers its exit code.
  int Finish() {
    close(toChild);
    toChild = -1;
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Kill() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

int Probe(const std::string& name) { return Helper(name, "probe").Finish(); }

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtimeDir_.Path().c_str(), 1);
    name_ = "ORXTranscoder-test-" + std::to_string(getpid());
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  std::u16string WideName() const { return Utf8ToWide(name_); }

  ScratchDir runtimeDir_{"orx-kernel-lock"};
  std::string name_;
};

TEST_F(SingleInstanceTest, SecondProcessSeesTheLockUntilTheHandleCloses) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, WideName().c_str());
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Probe(name_), 1);  // already exists
  // A second handle in this process keeps the lock after the first one closes.
  HANDLE again = CreateMutexW(nullptr, FALSE, WideName().c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(mutex);
  EXPECT_EQ(Probe(name_), 1);
  CloseHandle(again);
  EXPECT_EQ(Probe(name_), 0);  // free again
  EXPECT_EQ(Probe("another-name"), 0);
}

TEST_F(SingleInstanceTest, LockHeldByAnotherProcessIsReleasedWhenItDies) {
  Helper holder(name_, "hold");
  ASSERT_EQ(holder.ReadLine(), "locked");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, WideName().c_str());
  ASSERT_NE(mutex, nullptr);  // a handle, as Windows answers, with the error set
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(mutex);
  holder.Kill();  // no clean-up in the holder: the kernel drops its lock
  mutex = CreateMutexW(nullptr, FALSE, WideName().c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(mutex);
}

TEST_F(SingleInstanceTest, WithoutRuntimeDirUsesAPrivateFolderAndOddNames) {
  unsetenv("XDG_RUNTIME_DIR");
  const std::string name = name_ + "/with\\separators";
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Utf8ToWide(name).c_str());
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  const std::string folder = "/tmp/orx-" + std::to_string(getuid());
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Probe(name), 1);
  CloseHandle(mutex);
  EXPECT_EQ(Probe(name), 0);
}

}  // namespace
