// The thread's last error and the errno -> Win32 error mapping.
#include <cerrno>

#include "platform/kernel/WinTypes.h"

namespace {
// One value per thread, so a failure on one thread does not overwrite the error another is about
// to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

// Pure mapping that changes neither errno nor the last error; unlisted values become
// ERROR_GEN_FAILURE.
DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    // Cannot tell a missing file from a missing folder; NativePath::ErrorFor handles ENOENT itself
    // and passes only the other values here.
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY:
      return ERROR_BUSY;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EIO:
      return ERROR_IO_DEVICE;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    // EWOULDBLOCK has the same value on Linux, so NamedMutexLock::TryLock tests for a lock held
    // elsewhere before it maps the rest here.
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case ENOSYS:
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EFAULT:
      return ERROR_NOACCESS;
    case ESPIPE:
      return ERROR_SEEK;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Takes the value as an argument, so callers can save errno before cleanup calls change it.
void SetLastErrorFromErrno(int err) { SetLastError(Win32ErrorFromErrno(err)); }
