// The task log "ORXLOG.txt" and the debug log "DebugLog.txt" in the program folder.
//
// The task log is UTF-16LE text with a byte-order mark; every line is written as CR LF
// followed by the line's text, so the file starts with the mark and a line break and never
// ends with one. Each event opens the log, writes its block and closes it again; a log
// that cannot be opened drops the block silently (the task is not affected).
#pragma once

#include "transcoder/tasks/TaskRecord.h"

#include "platform/kernel/WinTypes.h"

#include <functional>
#include <string>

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

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }

 private:
  explicit TaskLog(HANDLE file) : file_(file) {}
  friend TaskLog OpenTaskLog(const std::u16string& path);
  friend void WriteLogLine(TaskLog& log, const std::u16string& text);
  friend void CloseTaskLog(TaskLog& log);

  HANDLE file_;  // owned; INVALID_HANDLE_VALUE when empty or closed
};

// Opens path for writing without truncating it, creating it when missing; writes the
// byte-order mark into an empty file.
TaskLog OpenTaskLog(const std::u16string& path);
// Moves to the end of the file and appends CR LF and text in one write.
void WriteLogLine(TaskLog& log, const std::u16string& text);
// Flushes and closes; the log is empty afterwards.
void CloseTaskLog(TaskLog& log);

// The blocks of the log, each written through its own open-write-close.
void WriteTaskDescription(const std::u16string& logPath, const DSTranscodeConfig& task);
void WriteSuccessLines(const std::u16string& logPath, const DSTranscodeConfig& task);
void WriteFailureLines(const std::u16string& logPath, const DSTranscodeConfig& task);
void WriteAbortLines(const std::u16string& logPath, const DSTranscodeConfig& task);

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
