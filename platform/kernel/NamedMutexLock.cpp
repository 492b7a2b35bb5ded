/*
 * Turns a mutex name into a lock file path and takes the flock on it. UserRuntimeFolder chooses
 * the folder, FileNamePart makes the name fit into one path component, and TryLock stores the
 * descriptor in fd_ only once the lock is held, for the destructor to close.
 */
#include "platform/kernel/NamedMutexLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/kernel/WString.h"

std::string UserRuntimeFolder(DWORD& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
    return runtime;
  }
  const uid_t uid = getuid();
  std::string folder = "/tmp/orx-" + std::to_string(uid);
  // An existing entry is no error here, since an earlier process may have made it; the checks
  // below decide whether it is used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = Win32ErrorFromErrno(errno);
    return {};
  }
  // lstat does not follow a link, so a link in this place fails the folder test.
  if (lstat(folder.c_str(), &st) != 0) {
    error = Win32ErrorFromErrno(errno);
    return {};
  }
  // The mask covers all group and other bits: mode 0700 leaves 0 and passes, 0755 leaves 0055 and
  // is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0077) != 0) {
    error = ERROR_ACCESS_DENIED;  // someone else's, or a link: not a safe place
    return {};
  }
  return folder;
}

namespace {

// The name as a file name component: UTF-8 with separators and control bytes replaced.
std::string FileNamePart(std::u16string_view name) {
  std::string part = WideToUtf8(name);
  for (char& c : part) {
    // "Global\App" becomes "Global_App". The cast matters because UTF-8 bytes from 0x80 up would
    // be negative in a signed char and count as control bytes.
    if (c == '/' || c == '\\' || (static_cast<unsigned char>(c) < 0x20)) c = '_';
  }
  return part;
}

}  // namespace

NamedMutexLock::~NamedMutexLock() {
  if (fd_ >= 0) close(fd_);
}

DWORD NamedMutexLock::TryLock(std::u16string_view name) {
  DWORD error = ERROR_SUCCESS;
  const std::string folder = UserRuntimeFolder(error);
  if (folder.empty()) return error;
  const std::string path = folder + "/orx-mutex-" + FileNamePart(name) + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? static_cast<DWORD>(ERROR_ALREADY_EXISTS) : Win32ErrorFromErrno(err);
  }
  fd_ = fd;
  return ERROR_SUCCESS;
}
