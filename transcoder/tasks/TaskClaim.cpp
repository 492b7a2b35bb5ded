/*
 * TryAcquire and HeldElsewhere each open the list's lock file anew and turn the source path into a
 * byte position through KeyOffset. A successful claim keeps its descriptor, hands it on when moved
 * and closes it when destroyed, which ends the lock.
 */
#include "transcoder/tasks/TaskClaim.h"

#include "transcoder/tasks/TaskListLock.h"

#include "platform/kernel/WString.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

TaskClaim::~TaskClaim() {
  if (fd_ >= 0) close(fd_);
}

TaskClaim::TaskClaim(TaskClaim&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TaskClaim& TaskClaim::operator=(TaskClaim&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

uint64_t TaskClaim::KeyOffset(const std::u16string& srcPath) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  for (unsigned char c : WideToNative(srcPath)) hash = (hash ^ c) * 1099511628211ull;
  return 1 + (hash >> 2);  // below 2^62, clear of byte 0 and of off_t's sign
}

std::optional<TaskClaim> TaskClaim::TryAcquire(const std::u16string& folder, const std::u16string& srcPath) {
  TaskClaim claim;
  claim.fd_ = OpenTaskListLockFile(folder);
  if (claim.fd_ < 0) return claim;
  // Leaving here destroys claim and so closes the descriptor. The empty result is a refusal,
  // unlike a returned claim whose fd_ is -1.
  if (!LockByte(claim.fd_, KeyOffset(srcPath), false)) return std::nullopt;
  return claim;
}

bool TaskClaim::HeldElsewhere(const std::u16string& folder, const std::u16string& srcPath) {
  const int fd = OpenTaskListLockFile(folder);
  if (fd < 0) return false;
  // Zeroed because F_OFD_GETLK requires l_pid to be 0.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(KeyOffset(srcPath));
  probe.l_len = 1;
  const bool held = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return held;
}
