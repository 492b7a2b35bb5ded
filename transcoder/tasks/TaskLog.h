// The task log "ORXLOG.txt" and the debug log "DebugLog.txt" in the program folder.
//
// The task log is UTF-16LE text with a byte-order mark; every line is written as CR LF
// followed by the line's text, so the file starts with the mark and a line break and never
// ends with one. Each event opens the log, collects its block and closes it again; a log
// that cannot be opened drops the block silently (the task is not affected).
//
// Several processes append to one log (the window program and any number of
// orx-transcode runs from one program folder). So a block reaches the file in one
// write(2) on a descriptor opened with O_APPEND, under an exclusive flock(2) on the log held
// for that write: blocks of different processes never interleave, and the byte-order mark
// goes in only when the file is still empty under that lock, so it is written once, by the
// process whose block creates the log's content.
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include "platform/kernel/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr const char16_t* kTaskLogFileName = u"ORXLOG.txt";
inline constexpr const char16_t* kDebugLogFileName = u"DebugLog.txt";
inline constexpr const char16_t* kLogViewerCopySuffix = u"_temp.txt";
// The debug log is deleted at start-up when it takes more than this on disk (10 MiB).
inline constexpr uint64_t kDebugLogLimitBytes = 10485760;

// An open task log; empty when the file could not be opened (writes are then skipped).
// Made by OpenTaskLog; closed by CloseTaskLog or, at the latest, when it goes away.
class TaskLog {
 public:
  ~TaskLog();
  TaskLog(const TaskLog&) = delete;
  TaskLog& operator=(const TaskLog&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

 private:
  explicit TaskLog(int fd) : fd_(fd) {}
  friend TaskLog OpenTaskLog(const std::u16string& path);
  friend void WriteLogLine(TaskLog& log, const std::u16string& text);
  friend void CloseTaskLog(TaskLog& log);

  int fd_;                        // owned, opened O_APPEND; -1 when empty or closed
  std::vector<uint8_t> pending_;  // the block so far, written whole by CloseTaskLog
};

// Opens path for appending, creating it when missing.
TaskLog OpenTaskLog(const std::u16string& path);
// Adds CR LF and text to the block.
void WriteLogLine(TaskLog& log, const std::u16string& text);
// Appends the block (after the byte-order mark when the file is empty) in one write under
// the log's lock, then closes; the log is empty afterwards.
void CloseTaskLog(TaskLog& log);

// The blocks of the log, each written through its own open-write-close.
void WriteTaskDescription(const std::u16string& logPath, const DSTranscodeConfig& task);
void WriteSuccessLines(const std::u16string& logPath, const DSTranscodeConfig& task);
void WriteFailureLines(const std::u16string& logPath, const DSTranscodeConfig& task);
void WriteAbortLines(const std::u16string& logPath, const DSTranscodeConfig& task);

// How a task's run ended, for its whole entry.
enum class TaskLogEnd { Success, Failure, Abort };
// The description and the end lines of one task in one write: when several tasks run at
// once, each task's entry stays together instead of its end lines following other
// tasks' descriptions.
void WriteWholeTask(const std::u16string& logPath, const DSTranscodeConfig& task, TaskLogEnd end);

// " YYYY-MM-DD HH:MM:SS --> YYYY-MM-DD HH:MM:SS" of a task's start and end times.
std::u16string TimeRangeText(const DSTranscodeConfig& task);

// Opens a file in the desktop's viewer; the path is one argument of the opener.
using FileOpener = std::function<void(const std::u16string& path)>;
// The desktop's opener: starts "xdg-open" with the path as its argument vector (no shell)
// and reaps it in the background.
void OpenWithDesktop(const std::u16string& path);

// Copies the log to logPath + "_temp.txt" (replacing it) and asks opener to show the copy,
// whether or not the copy succeeded.
void ViewTaskLog(const std::u16string& logPath, const FileOpener& opener = OpenWithDesktop);
// Deletes the log and, only when that succeeded, creates a new one holding just the mark.
void ClearTaskLog(const std::u16string& logPath);
// Deletes folder's debug log when it takes more than 10 MiB on disk; answers whether it
// was deleted.
bool TrimDebugLog(const std::u16string& folder);
