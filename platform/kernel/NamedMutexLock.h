// The cross-process part of a named mutex: an exclusive flock on a per-user lock file.
//
// The file is "<dir>/orx-mutex-<name>.lock" where <dir> is $XDG_RUNTIME_DIR when it is set
// to an existing absolute folder, else /tmp/orx-<uid> (created with mode 0700 and used
// only when it is a real folder owned by this user, so another user cannot plant or read
// it). The lock belongs to the open file: it is released when the descriptor closes,
// which the kernel also does when the process dies, so a crashed instance never leaves a
// stale lock. The descriptor is close-on-exec so that a started program does not inherit
// it.
#pragma once

#include <string>

#include "platform/kernel/WinTypes.h"

// The per-user folder of lock files and other meeting points of this user's processes (the
// window program's socket): the folder described above, made when it is /tmp/orx-<uid>.
// Empty, with the Win32 error in `error`, when there is no safe folder.
std::string UserRuntimeFolder(DWORD& error);

class NamedMutexLock {
 public:
  NamedMutexLock() = default;
  ~NamedMutexLock();
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;

  // Tries to take the lock of `name` without blocking. Answers ERROR_SUCCESS when this
  // object now holds it, ERROR_ALREADY_EXISTS when another process (or another open of the
  // same name) holds it, or the Win32 error that prevented the attempt.
  DWORD TryLock(std::u16string_view name);

  bool Holds() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
