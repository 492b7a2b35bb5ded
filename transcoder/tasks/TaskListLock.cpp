/*
 * Takes the list lock by opening the lock file and write-locking byte 0 of it, waiting in the
 * kernel until the byte is free; the descriptor stays open for the object's lifetime because
 * closing it is what unlocks, and either failure leaves a warning and Held() false.
 */
#include "transcoder/tasks/TaskListLock.h"

#include "transcoder/tasks/TaskListFile.h"

#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t kListByte = 0;

}  // namespace

std::u16string TaskListLockPath(const std::u16string& folder) { return TaskListPath(folder) + u".lock"; }

int OpenTaskListLockFile(const std::u16string& folder) {
  const std::string path = WideToNative(TaskListLockPath(folder));
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Diag(DiagSeverity::Warning, "task list lock %s: open failed: %s", path.c_str(), std::strerror(errno));
  return fd;
}

bool LockByte(int fd, uint64_t offset, bool wait) {
  // Zeroed because the F_OFD_ commands demand l_pid 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  int result;
  // A signal can interrupt the blocking wait; without the retry the caller would go on unlocked.
  do {
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

TaskListLock::TaskListLock(const std::u16string& folder) : fd_(OpenTaskListLockFile(folder)) {
  if (fd_ < 0) return;
  held_ = LockByte(fd_, kListByte, true);
  if (!held_)
    Diag(DiagSeverity::Warning, "task list lock %s: F_OFD_SETLKW failed: %s",
         WideToNative(TaskListLockPath(folder)).c_str(), std::strerror(errno));
}

TaskListLock::~TaskListLock() {
  if (fd_ >= 0) close(fd_);  // closing the description drops its lock
}
