/*
 * Formats the outcome of tasks as JSON lines and puts the text in place of the old result file.
 * TaskResultText builds the lines without touching the disk; WriteResultFile writes them to a
 * temporary file beside the target, then syncs, closes and renames it. Failures come back as text,
 * and the first one is the one kept.
 */
#include "tools/orx-transcode/TaskResultFile.h"

#include "tools/orx-transcode/JsonBuilder.h"

#include "platform/kernel/WString.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char* StateName(int32_t state) {
  switch (state) {
    case TaskNew:
      return "new";
    case TaskWaiting:
      return "waiting";
    case TaskConfiguring:
      return "configuring";
    case TaskRunning:
      return "running";
    case TaskPaused:
      return "paused";
    case TaskDone:
      return "done";
    case TaskFailed:
      return "failed";
    default:
      return "unknown";
  }
}

void Time(JsonBuilder& j, const SYSTEMTIME& t) {
  // Writes just a value, so the caller must have written the key; an unset time still needs one,
  // hence null.
  if (!IsTimeSet(t)) {
    j.Null();
    return;
  }
  char text[64];  // room for any WORD values, not only valid dates
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  j.Str(Utf8ToWide(text));
}

// Must run straight after the failed call, before another call can change errno.
std::string Errno(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// Writes all of text to fd; answers why it failed or "".
std::string WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    // write may take only part of the text: after 4096 of 10000 bytes, the next round offers the
    // remaining 5904. An interrupted call leaves done unchanged and is repeated.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno("write");
    done += static_cast<size_t>(n);
  }
  return "";
}

}  // namespace

std::string TaskResultText(const std::vector<const DSTranscodeConfig*>& tasks, int exitStatus,
                           const std::optional<ManifestOrigin>& origin) {
  std::string text;
  for (const DSTranscodeConfig* task : tasks) {
    JsonBuilder j;
    j.Open('{');
    j.Key("source").Str(task->srcPath);
    j.Key("state").Str(Utf8ToWide(StateName(task->state)));
    if (task->state == TaskDone)
      j.Key("output").Str(task->dstPath);
    else
      j.Key("output").Null();
    if (task->state == TaskFailed)
      j.Key("reason").Str(task->errorText);
    else
      j.Key("reason").Null();
    Time(j.Key("start"), task->startTime);
    Time(j.Key("end"), task->endTime);
    j.Key("exitStatus").Int(exitStatus);
    // Outside a manifest run the two keys are absent, not null.
    if (origin) {
      j.Key("manifest").Str(Utf8ToWide(origin->manifest));
      j.Key("index").Int(origin->index);
    }
    j.Close('}');
    text += j.Text() + "\n";
  }
  return text;
}

std::string WriteResultFile(const std::u16string& path, const std::string& text) {
  const std::string target = WideToUtf8(path);
  const std::string temporary = target + ".tmp" + std::to_string(getpid());
  // O_TRUNC clears a leftover from an earlier process that had the same id.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return temporary + ": " + Errno("open");
  std::string why = WriteAll(fd, text);
  // On a shared file system the rename must not make visible a file whose data is not there.
  if (why.empty() && fsync(fd) != 0) why = Errno("fsync");
  // Closes after a failure too. close can itself report a write error, so it comes before the
  // rename.
  if (close(fd) != 0 && why.empty()) why = Errno("close");
  if (why.empty() && rename(temporary.c_str(), target.c_str()) != 0) why = Errno("rename");
  if (!why.empty()) {
    unlink(temporary.c_str());
    return target + ": " + why;
  }
  return "";
}
