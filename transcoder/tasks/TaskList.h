// TaskList: the ordered, owning array of task records. Its order is the order of the list
// rows, of the task list file and of the scheduler's search. Removing a task deletes it;
// pointers to records stay valid until their record is removed (the records live on the
// heap, the array holds owning pointers).
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include <cstddef>
#include <memory>
#include <vector>

struct TaskCounts {
  int total = 0;
  int done = 0;    // state 5
  int failed = 0;  // state 6
};

class TaskList {
 public:
  size_t size() const { return tasks_.size(); }
  bool empty() const { return tasks_.empty(); }
  DSTranscodeConfig& operator[](size_t i) { return *tasks_[i]; }
  const DSTranscodeConfig& operator[](size_t i) const { return *tasks_[i]; }
  DSTranscodeConfig* At(size_t i) { return i < tasks_.size() ? tasks_[i].get() : nullptr; }

  // Takes ownership and appends; answers the record.
  DSTranscodeConfig* Append(std::unique_ptr<DSTranscodeConfig> task);
  // Removes and deletes one record (nothing when it is not in the list).
  void Remove(const DSTranscodeConfig* task);
  // Deletes every record.
  void Clear() { tasks_.clear(); }
  // The index of a record, or -1.
  long IndexOf(const DSTranscodeConfig* task) const;

 private:
  std::vector<std::unique_ptr<DSTranscodeConfig>> tasks_;
};

// Totals for the status line: every record, those done, those failed.
TaskCounts CountTasks(const TaskList& tasks);
