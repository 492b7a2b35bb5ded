/*
 * Keeps the task records in order and finds them by address, not by content. Remove relies on
 * IndexOf, and CountTasks walks the list afresh on each call.
 */
#include "transcoder/tasks/TaskList.h"

DSTranscodeConfig* TaskList::Append(std::unique_ptr<DSTranscodeConfig> task) {
  tasks_.push_back(std::move(task));
  return tasks_.back().get();
}

void TaskList::Remove(const DSTranscodeConfig* task) {
  const long index = IndexOf(task);
  // Later records move down one index, but their addresses stay the same.
  if (index >= 0) tasks_.erase(tasks_.begin() + index);
}

long TaskList::IndexOf(const DSTranscodeConfig* task) const {
  for (size_t i = 0; i < tasks_.size(); ++i)
    if (tasks_[i].get() == task) return static_cast<long>(i);
  return -1;
}

TaskCounts CountTasks(const TaskList& tasks) {
  TaskCounts counts;
  for (size_t i = 0; i < tasks.size(); ++i) {
    ++counts.total;
    if (tasks[i].state == TaskDone) ++counts.done;
    if (tasks[i].state == TaskFailed) ++counts.failed;
  }
  return counts;
}
