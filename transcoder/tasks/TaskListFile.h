// The task list file "OrxTranscoder.lst" in the program folder: the version text
// "100.000.000.002" (15 UTF-16LE units, no count), a u32 task count, then every task
// record in list order (all settings, states, times and probing results except the
// built-in subtitle streams). Numbers are little-endian; strings are a u32 byte count and
// UTF-16LE units without terminator.
//
// Saving writes the whole list to a temporary file beside the list and renames it into
// place, so a failed save (full disk, read-only folder) leaves the previous list intact
// instead of a truncated one.
//
// Loading appends the stored tasks: a different version text adds nothing; a record cut
// short by the end of the file is dropped and the complete ones before it are kept. States
// 2, 3 and 4 load as 1, and tasks in state 0 or 1 lose their times. A load that stops early
// says where and why (TaskListLoadError), also into the diagnostics channel.
#pragma once

#include "transcoder/tasks/TaskList.h"

#include "platform/kernel/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char16_t* kTaskListFileName = u"OrxTranscoder.lst";
inline constexpr const char16_t* kTaskListVersion = u"100.000.000.002";

// Where and why a load stopped before the end of the list.
struct TaskListLoadError {
  int64_t record = -1;    // index of the record being read; -1 before the first record
  uint32_t count = 0;     // the number of records the file announces (0 before it is read)
  uint64_t offset = 0;    // byte offset in the file where reading stopped
  std::string reason;     // what was wrong there, in words
  DWORD systemError = 0;  // the system's error when opening or reading failed, else 0
};

// "record index 2 of 5, byte offset 1234: <reason>", or just the offset and reason before
// the records.
std::string DescribeLoadError(const TaskListLoadError& error);

// The file's bytes for a list.
std::vector<uint8_t> EncodeTaskList(const TaskList& tasks);
// The bytes of one task record as the list file holds them.
std::vector<uint8_t> EncodeTaskRecord(const DSTranscodeConfig& task);
// The file's bytes for records already encoded, in order.
std::vector<uint8_t> EncodeTaskListRecords(const std::vector<std::vector<uint8_t>>& records);
// Appends the tasks stored in bytes; false when the version text differs or is cut short
// or a record is incomplete (the complete records before it are appended all the same),
// and then `error` (when given) says where and why. `records` (when given) receives the
// stored bytes of each task appended, as they are in data.
bool DecodeTaskList(const uint8_t* data, size_t size, TaskList& tasks, TaskListLoadError* error = nullptr,
                    std::vector<std::vector<uint8_t>>* records = nullptr);

// Writes folder + "/OrxTranscoder.lst" as it is, whatever the file holds now (one process
// alone; processes sharing a list save through SharedTaskList). Answers ERROR_SUCCESS or the failing system error.
DWORD SaveTaskList(const std::u16string& folder, const TaskList& tasks);
// Writes bytes (a whole list file) as SaveTaskList does.
DWORD SaveTaskListBytes(const std::u16string& folder, const std::vector<uint8_t>& bytes);
// Reads folder + "/OrxTranscoder.lst" and appends its tasks; false when the file is
// missing or unreadable or when not every stored record could be read, and then `error`
// (when given) says where and why.
bool LoadTaskList(const std::u16string& folder, TaskList& tasks, TaskListLoadError* error = nullptr,
                  std::vector<std::vector<uint8_t>>* records = nullptr);
// The list file of a folder: folder + "/OrxTranscoder.lst". Every other file of the list
// (its lock, its temporaries) is named after this path.
std::u16string TaskListPath(const std::u16string& folder);
