// Task creation: turning paths into new tasks (state 0, nothing read from the file yet).
#pragma once

#include "transcoder/tasks/TaskList.h"

#include <string>

// Creates a task for path unless a task with exactly that srcPath is in the list already
// or the path has no '/'. Answers whether a task was added.
bool AddTask(TaskList& tasks, const std::u16string& path);

// Adds every file of one folder (not its subfolders; hidden, system and folder entries
// skipped) whose extension is exactly ".avi", ".mkv", ".rmvb", ".ts", ".mp4", ".flv" or
// ".wmv" (case-sensitive), in the order the folder lists them. Answers how many were added.
int AddFolder(TaskList& tasks, const std::u16string& folder);

// Whether the source may be remuxed: the path ends in ".MP4", ".MOV", ".3GP", ".M4V" or
// ".QT" in any case.
bool IsRemuxCandidate(const std::u16string& path);
