/*
 * Merges a process's task list with the stored file, working from three versions of a record: the
 * one in memory, the one on disk, and the encoding in lastRead_ that shows whether the process
 * changed its copy. Load fills that baseline, Save and Claim refresh it, and ChangedHere consults
 * it to decide which side wins. Claim adds to claims_, and a successful Save drops the entries
 * whose tasks are no longer in hand.
 */
#include "transcoder/tasks/SharedTaskList.h"

#include "transcoder/tasks/TaskListLock.h"

#include "platform/kernel/Files.h"

#include <memory>
#include <set>

namespace {

DSTranscodeConfig* FindSource(TaskList& tasks, const std::u16string& srcPath) {
  for (size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].srcPath == srcPath) return &tasks[i];
  return nullptr;
}

bool IsInHand(int32_t state) { return state == TaskConfiguring || state == TaskRunning || state == TaskPaused; }

}  // namespace

bool SharedTaskList::Load(TaskList& tasks, TaskListLoadError* error) {
  TaskListLock lock(folder_);
  TaskList stored;
  const bool whole = LoadTaskList(folder_, stored, error);
  RememberStored(stored);
  for (size_t i = 0; i < stored.size(); ++i) tasks.Append(std::make_unique<DSTranscodeConfig>(stored[i]));
  return whole;
}

void SharedTaskList::RememberStored(const TaskList& stored) {
  for (size_t i = 0; i < stored.size(); ++i) lastRead_[stored[i].srcPath] = EncodeTaskRecord(stored[i]);
}

// A task without a baseline counts as changed, so a stored version does not replace it unless
// Claim finds that one ended.
bool SharedTaskList::ChangedHere(const DSTranscodeConfig& task) const {
  const auto found = lastRead_.find(task.srcPath);
  return found == lastRead_.end() || found->second != EncodeTaskRecord(task);
}

DWORD SharedTaskList::Save(TaskList& tasks, SharedListChanges* changes) {
  TaskListLock lock(folder_);
  TaskList stored;
  // Filled in step with stored: entry i is the raw record of stored[i].
  std::vector<std::vector<uint8_t>> storedRecords;
  // What can be read of it is kept; only a list read whole tells what others removed.
  const bool readWhole = LoadTaskList(folder_, stored, nullptr, &storedRecords);

  // Stored tasks come first, in file order, then those found only here. Say the file holds A, B,
  // C, the baseline A, B, D, and memory a changed A, an untouched D and a new E. A is written from
  // memory, B is dropped as removed here, C is kept and appended to memory, D is removed from
  // memory and E is written, so the file becomes A, C, E.
  std::vector<std::vector<uint8_t>> merged;
  std::set<std::u16string> written;
  std::vector<const DSTranscodeConfig*> addedElsewhere;
  for (size_t i = 0; i < stored.size(); ++i) {
    const DSTranscodeConfig& theirs = stored[i];
    if (!written.insert(theirs.srcPath).second) continue;  // a duplicate key: the first one counts
    if (DSTranscodeConfig* mine = FindSource(tasks, theirs.srcPath)) {
      if (ChangedHere(*mine)) {
        merged.push_back(EncodeTaskRecord(*mine));
      } else {
        // The raw bytes are copied because re-encoding would write back what decoding altered,
        // such as a running state read as waiting.
        merged.push_back(storedRecords[i]);
        *mine = theirs;
      }
    } else if (lastRead_.count(theirs.srcPath) == 0) {
      merged.push_back(storedRecords[i]);
      // Points into stored, which must stay unmodified until the copies are made below.
      addedElsewhere.push_back(&theirs);
    }  // else removed here
  }
  std::vector<const DSTranscodeConfig*> removedElsewhere;
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (written.count(tasks[i].srcPath)) continue;
    if (readWhole && lastRead_.count(tasks[i].srcPath) && !ChangedHere(tasks[i])) {
      // Only noted here, since removing at once would disturb the index walk over tasks.
      removedElsewhere.push_back(&tasks[i]);
      continue;
    }
    written.insert(tasks[i].srcPath);
    merged.push_back(EncodeTaskRecord(tasks[i]));
  }
  for (const DSTranscodeConfig* task : removedElsewhere) tasks.Remove(task);
  if (changes) changes->removed = static_cast<int>(removedElsewhere.size());
  for (const DSTranscodeConfig* task : addedElsewhere) {
    DSTranscodeConfig* added = tasks.Append(std::make_unique<DSTranscodeConfig>(*task));
    if (changes) changes->appended.push_back(added);
  }

  const std::vector<uint8_t> bytes = EncodeTaskListRecords(merged);
  const DWORD error = SaveTaskListBytes(folder_, bytes);
  if (error == ERROR_SUCCESS) {
    // Decoding the bytes just written gives the baseline the form a later load would yield, and
    // clearing first forgets keys no longer stored. After a failed write the old baseline and the
    // claims stay.
    TaskList saved;
    DecodeTaskList(bytes.data(), bytes.size(), saved);
    lastRead_.clear();
    RememberStored(saved);
    ReleaseEnded(tasks);
  }
  return error;
}

// A claimed task that is not yet in one of the IsInHand states loses its claim here, so its state
// must be set before the next Save. A task gone from the list loses its claim too.
void SharedTaskList::ReleaseEnded(const TaskList& tasks) {
  for (auto it = claims_.begin(); it != claims_.end();) {
    const DSTranscodeConfig* task = FindSource(const_cast<TaskList&>(tasks), it->first);
    if (task && IsInHand(task->state))
      ++it;
    else
      it = claims_.erase(it);
  }
}

bool SharedTaskList::Claim(DSTranscodeConfig& task) {
  if (Claimed(task.srcPath)) return true;
  // Claimed before the re-read, so that no other process can take the task between the check and
  // the start.
  std::optional<TaskClaim> claim = TaskClaim::TryAcquire(folder_, task.srcPath);
  if (!claim) return false;
  {
    TaskListLock lock(folder_);
    TaskList stored;
    LoadTaskList(folder_, stored);
    if (const DSTranscodeConfig* theirs = FindSource(stored, task.srcPath)) {
      // Relies on the enum order: states from TaskDone upward count as ended. An ended record
      // replaces even a copy changed here.
      const bool ended = theirs->state >= TaskDone;
      if (ended || !ChangedHere(task)) {
        task = *theirs;
        // Moves the baseline along, so the record just taken does not count as a change made here.
        lastRead_[task.srcPath] = EncodeTaskRecord(task);
      }
      if (ended) return false;
    }
  }
  claims_.emplace(task.srcPath, std::move(*claim));
  return true;
}
