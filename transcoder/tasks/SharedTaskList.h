// SharedTaskList: one process's view of a task list file that other processes (the window
// program, `orx-transcode --queue` and `--list`, several of each) read and write as well.
//
// How it works. Every load and save holds the list lock (TaskListLock) for just that
// step. A save never writes the process's list blindly: under the lock it re-reads the
// file and merges by task (a task's key is its source path, as adding refuses a second
// task of one source):
//   - a stored task this process has not changed since it last read it is kept as stored,
//     byte for byte, and the process's record takes the stored version (so a task another
//     process finished shows as finished here, and is never saved back as waiting);
//   - a task this process changed (its state, times, settings: its encoded record differs
//     from the one last read) is written as this process has it;
//   - a task this process added is appended; a task another process added is kept and
//     appended to this process's list (Save answers those, so a window can show them);
//   - a task this process removed is dropped; a task another process removed is dropped
//     here too unless this process changed it (only when the stored list was read whole:
//     a list that cannot be read says nothing about removals).
// "Last read" is the record as decoding gives it (running states read as waiting, waiting
// tasks without times), remembered per key after every load, save and claim. The file is
// then written whole to a temporary and renamed into place, as SaveTaskList does.
//
// Running a task. A process runs a waiting task only after Claim: the task's TaskClaim
// (gone with the process, however it ends) plus a re-read of the stored task under the
// lock, refusing a task that another process has finished meanwhile. The claim is kept
// until a Save has written the task in a state other than running, paused or being
// configured, so no other process can start it between its end and that save.
//
// Threads: one thread uses an object; the records in the TaskList belong to the caller.
#pragma once

#include "transcoder/tasks/TaskClaim.h"
#include "transcoder/tasks/TaskList.h"
#include "transcoder/tasks/TaskListFile.h"

#include <map>
#include <string>
#include <vector>

// What a merged save changed in the process's list besides the records updated in place.
struct SharedListChanges {
  std::vector<DSTranscodeConfig*> appended;  // tasks other processes added (owned by the list)
  int removed = 0;                           // records deleted because another process removed them
};

class SharedTaskList {
 public:
  explicit SharedTaskList(std::u16string folder) : folder_(std::move(folder)) {}

  const std::u16string& Folder() const { return folder_; }

  // Appends the stored tasks to tasks; answers as LoadTaskList.
  bool Load(TaskList& tasks, TaskListLoadError* error = nullptr);
  // The merged save described above. Answers ERROR_SUCCESS or the failing system error
  // (the stored list is then unchanged; tasks may have taken stored versions all the
  // same). `changes` (when given) says which records were added or removed in tasks; a
  // removed record is deleted, so a caller showing rows must rebuild them.
  DWORD Save(TaskList& tasks, SharedListChanges* changes = nullptr);
  // Claims a task of tasks for this process to run: false when another process holds it,
  // or when the stored list says it has ended (task then takes the stored record).
  bool Claim(DSTranscodeConfig& task);
  // True when this process holds the claim of the task of srcPath.
  bool Claimed(const std::u16string& srcPath) const { return claims_.count(srcPath) != 0; }

 private:
  bool ChangedHere(const DSTranscodeConfig& task) const;
  // Remembers the decoded form of each record as last read.
  void RememberStored(const TaskList& stored);
  // Drops the claims of tasks that are no longer running here.
  void ReleaseEnded(const TaskList& tasks);

  const std::u16string folder_;
  std::map<std::u16string, std::vector<uint8_t>> lastRead_;  // key -> encoded record as decoded
  std::map<std::u16string, TaskClaim> claims_;               // tasks this process runs
};
