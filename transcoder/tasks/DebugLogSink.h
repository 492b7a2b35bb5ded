// DebugLogSink: the window program's diagnostics sink. While installed, every diagnostics
// line of the process (the graph runtime, the base classes, the mux, the components,
// probing) is appended to the program folder's "DebugLog.txt", as UTF-8 text, one line per
// entry ending in a line feed.
//
// The file is opened (O_APPEND), appended to in one write and closed for each line, under
// the sink's lock and an exclusive flock(2) on the file: lines of different threads and of
// different processes sharing the program folder never mix, and a log deleted while the program runs (the start-up trim
// of TrimDebugLog, a user) is simply created again by the next line. A log that cannot be
// opened drops the line; the sink never reports into the channel it serves.
//
// The window program makes one at start-up and keeps it for its lifetime; only one sink is
// installed in a process at a time (a later SetDiagnosticsSink replaces it).
#pragma once

#include <mutex>
#include <string>

#include "platform/kernel/Diagnostics.h"

class DebugLogSink {
 public:
  // Installs the sink for messages of `maxSeverity` and more severe.
  explicit DebugLogSink(const std::u16string& programFolder, DiagSeverity maxSeverity = DiagSeverity::Info);
  // Turns the channel off.
  ~DebugLogSink();
  DebugLogSink(const DebugLogSink&) = delete;
  DebugLogSink& operator=(const DebugLogSink&) = delete;

  const std::u16string& Path() const { return path_; }

 private:
  static void Write(void* context, DiagSeverity severity, const char* line);
  void Append(const char* line);

  const std::u16string path_;
  const std::string path_utf8_;
  std::mutex lock_;  // serialises the appends of this process's threads; flock the processes
};
