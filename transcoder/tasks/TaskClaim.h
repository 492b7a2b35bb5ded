// TaskClaim: the right of one process to run one task of a shared list, held for as long
// as the process runs the task and gone the moment the process ends, however it ends.
//
// The claim is an open-file-description lock (F_OFD_SETLK) on one byte of the list's lock
// file (TaskListLock.h), at an offset given by the task's key, its source path: offset
// 1 + a 62-bit hash of the path, so the list lock's byte 0 is never a task's. Each claim has
// its own open description, so claims of one process exclude each other as well (a worker
// pool of threads or processes splits the tasks the same way), and releasing one claim
// leaves the others. A SIGKILLed run's descriptions close with it: its task is free at once.
//
// A claim only says that nobody else runs the task now. Whether it still waits to be run
// is in the list: re-read it under the list lock after claiming (SharedTaskList::Claim),
// and keep the claim until the task's end state has been saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TaskClaim {
 public:
  TaskClaim() = default;
  ~TaskClaim();
  TaskClaim(TaskClaim&& other) noexcept;
  TaskClaim& operator=(TaskClaim&& other) noexcept;
  TaskClaim(const TaskClaim&) = delete;
  TaskClaim& operator=(const TaskClaim&) = delete;

  // Claims the task of srcPath in folder's list without waiting; empty when someone else
  // holds it. When the lock file cannot be opened there is nobody to coordinate with and
  // the claim is granted unlocked.
  static std::optional<TaskClaim> TryAcquire(const std::u16string& folder, const std::u16string& srcPath);
  // True when another claim (another process, or another claim of this one) holds the
  // task of srcPath now.
  static bool HeldElsewhere(const std::u16string& folder, const std::u16string& srcPath);

  // The byte of the lock file that stands for srcPath.
  static uint64_t KeyOffset(const std::u16string& srcPath);

 private:
  int fd_ = -1;  // owned; its lock is the claim
};
