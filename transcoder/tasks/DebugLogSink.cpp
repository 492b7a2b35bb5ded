/*
 * Connects the process's diagnostics channel to a log file: the constructor registers the static
 * Write with this object as context, and Write passes each line to Append.
 */
#include "transcoder/tasks/DebugLogSink.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "transcoder/tasks/TaskLog.h"

#include "platform/kernel/WString.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

DebugLogSink::DebugLogSink(const std::u16string& programFolder, DiagSeverity maxSeverity)
    : path_(PathJoin(programFolder, kDebugLogFileName)), path_utf8_(WideToNative(path_)) {
  // Done in the body, when the paths and the lock already exist, because a line may arrive as soon
  // as the sink is set.
  SetDiagnosticsSink(&DebugLogSink::Write, this, maxSeverity);
}

DebugLogSink::~DebugLogSink() { SetDiagnosticsSink(nullptr, nullptr); }

void DebugLogSink::Write(void* context, DiagSeverity, const char* line) {
  static_cast<DebugLogSink*>(context)->Append(line);
}

void DebugLogSink::Append(const char* line) {
  std::string text(line);
  text += '\n';
  std::lock_guard<std::mutex> hold(lock_);
  const int fd = open(path_utf8_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // A signal can interrupt the wait, so the lock is requested again; after another flock error the
  // line is still written, without the file lock.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  ssize_t n;
  do {
    n = write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  close(fd);  // drops the lock
}
