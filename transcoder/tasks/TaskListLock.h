// TaskListLock: the lock every load–change–save of a task list holds, so that processes
// sharing one list (the window program, `orx-transcode --queue` and `--list`, any number of
// each) never save over one another's changes.
//
// The lock is an open-file-description lock (fcntl F_OFD_SETLKW) on byte 0 of the lock
// file beside the list, "OrxTranscoder.lst.lock". The list itself cannot carry it: saving
// replaces the list file by rename, and a lock on the old file would guard nothing. Locks
// of this kind belong to the open file, so they end when the holder closes it or dies
// (no stale lock to clean up by hand), threads and processes alike contend for them, and
// NFSv4 carries them as ordinary byte-range locks. Tasks are claimed on other bytes of the
// same file (TaskClaim), so list lock and task claims never block one another.
//
// Hold it for the shortest time: read the list, merge, write, release (SharedTaskList).
#pragma once

#include <cstdint>
#include <string>

// The lock file of the list in folder: the list's path + ".lock".
std::u16string TaskListLockPath(const std::u16string& folder);

// Opens (creating when missing) the lock file of folder's list for locking; -1 when the
// folder cannot hold it (the caller then runs unlocked, as a single process would).
int OpenTaskListLockFile(const std::u16string& folder);

// Places (wait: blocking) or tests an exclusive lock on byte `offset` of fd; answers
// whether the lock is now held.
bool LockByte(int fd, uint64_t offset, bool wait);

class TaskListLock {
 public:
  // Waits until the list of folder is free and locks it.
  explicit TaskListLock(const std::u16string& folder);
  // Unlocks.
  ~TaskListLock();
  TaskListLock(const TaskListLock&) = delete;
  TaskListLock& operator=(const TaskListLock&) = delete;

  // False when the lock file could not be opened or locked (the work goes on unlocked).
  bool Held() const { return held_; }

 private:
  int fd_ = -1;  // owned
  bool held_ = false;
};
