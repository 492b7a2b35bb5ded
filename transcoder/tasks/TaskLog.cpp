/*
 * Turns a task into UTF-16LE text blocks and appends each block to a shared log file. The public
 * writers follow one path: OpenTaskLog, lines gathered in memory by WriteLogLine, then
 * CloseTaskLog, which is where text reaches the disk. DescriptionLines and EndLines hold the
 * wording, so a task written in two steps and one written by WriteWholeTask read the same. The
 * remaining functions show a copy of the log, start it afresh and drop an oversized debug log.
 */
#include "transcoder/tasks/TaskLog.h"

#include "components/vorbisenc/VorbisRate.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char16_t* kRuleLine = u"----------------------------------";  // 34 hyphens

// Low byte first, whatever the host's byte order: U+6E90 becomes 90 6E. Surrogate pairs pass
// through as two units.
std::vector<uint8_t> Utf16Le(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Ends an entry. Each empty line adds just CR LF, and the next block begins with its own, so two
// blank lines separate entries.
void WriteEndLines(TaskLog& log) {
  WriteLogLine(log, kRuleLine);
  WriteLogLine(log, u"");
  WriteLogLine(log, u"");
}

std::u16string EncoderName(int32_t encoder) {
  if (encoder == EncoderVP8) return u"VP8";
  if (encoder == EncoderH264) return u"H264";
  return u"";
}

// Without a chosen stream the line keeps its shape, with "无音频", 0Hz and 0Kbps in the audio fields.
// The codec is held in a local string so that c_str() stays valid during formatting.
std::u16string SourceFormatLine(const DSTranscodeConfig& t) {
  const MediaStreamInfo* audio = t.ChosenAudioStream();
  const std::u16string codec = audio ? audio->codec : u"无音频";
  return FormatW(u"格式:%s(%s, %d*%d, %dKbps;  %s, %dHz, %dKbps)", t.srcFormat.c_str(), t.srcVideoCodec.c_str(),
                 t.srcWidth, t.srcHeight, t.srcVideoKbps, codec.c_str(), audio ? audio->sampleRate : 0,
                 audio ? audio->bitrateKbps : 0);
}

// What the output holds: audio only when the task has a source audio stream (a graph that
// cannot carry it fails instead of writing a silent file), at the rate the Vorbis encoder
// writes, not the task's settings alone.
std::u16string OutputFormatLine(const DSTranscodeConfig& t) {
  // May be null, for instance when no encoder is set; size and bit rate then print as 0.
  const VideoEncodeParams* v = t.videoParams.get();
  const MediaStreamInfo* a = t.ChosenAudioStream() ? t.audioOut.get() : nullptr;
  const std::u16string encoder = EncoderName(t.videoEncoder);
  const std::u16string audioCodec = a ? u"ogg" : u"无音频";
  const long rate = a ? VorbisEncodeRate(a->sampleRate) : 0;
  return FormatW(u"格式: ORX(%s, %d*%d[%d,%d,%d,%d], %dKbps;  %s, %dHz, %dKbps)", encoder.c_str(), v ? v->width : 0,
                 v ? v->height : 0, t.cropRect.left, t.cropRect.top, t.cropRect.right, t.cropRect.bottom,
                 v ? v->bitrateKbps : 0, audioCodec.c_str(), int(rate), a ? a->bitrateKbps : 0);
}

}  // namespace

// A failed open passes -1 on, which makes every later call on the log do nothing, so the writers
// need no check of their own.
TaskLog OpenTaskLog(const std::u16string& path) {
  return TaskLog(open(WideToNative(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
}

// Touches memory only. The break comes before the text, so an empty line adds four bytes, 0D 00 0A
// 00.
void WriteLogLine(TaskLog& log, const std::u16string& text) {
  if (!log.IsOpen()) return;
  const std::vector<uint8_t> bytes = Utf16Le(u"\r\n" + text);
  log.pending_.insert(log.pending_.end(), bytes.begin(), bytes.end());
}

void CloseTaskLog(TaskLog& log) {
  // Makes a second close harmless: the destructor calls this again after an explicit close.
  if (!log.IsOpen()) return;
  std::vector<uint8_t> block;
  int locked;
  do {
    locked = flock(log.fd_, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  struct stat st {};
  // The size must be read after the lock is taken; two processes reading 0 before it would both
  // write the mark. An empty block still gets the mark, which ClearTaskLog relies on.
  if (fstat(log.fd_, &st) == 0 && st.st_size == 0) block = {0xFF, 0xFE};
  block.insert(block.end(), log.pending_.begin(), log.pending_.end());
  size_t done = 0;
  while (done < block.size()) {  // one write; a short one (full disk, signal) goes on where it stopped
    const ssize_t n = write(log.fd_, block.data() + done, block.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Any other error gives up, and the rest of the block is dropped.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(log.fd_);  // drops the lock
  log.fd_ = -1;
  log.pending_.clear();
}

TaskLog::~TaskLog() { CloseTaskLog(*this); }

// "%.2d" pads to at least two digits, so 9 prints as 09. An unset time is not filtered out: its
// hour prints as 65535 and its other fields as 00. The leading space separates the range from the
// text before it.
std::u16string TimeRangeText(const DSTranscodeConfig& t) {
  const SYSTEMTIME& s = t.startTime;
  const SYSTEMTIME& e = t.endTime;
  return FormatW(u" %.2d-%.2d-%.2d %.2d:%.2d:%.2d --> %.2d-%.2d-%.2d %.2d:%.2d:%.2d", s.wYear, s.wMonth, s.wDay,
                 s.wHour, s.wMinute, s.wSecond, e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute, e.wSecond);
}

namespace {

void DescriptionLines(TaskLog& log, const DSTranscodeConfig& t) {
  WriteLogLine(log, u"源文件:" + t.srcPath);
  WriteLogLine(log, SourceFormatLine(t));
  // Only a chosen remux replaces the three overlay lines; LosslessPossible still means
  // re-encoding, so they are listed.
  if (t.losslessMode == LosslessChosen) {
    WriteLogLine(log, u"无损转码");
  } else {
    WriteLogLine(log, u"字幕:" + t.subtitle.text);
    WriteLogLine(log, u"LOGO:" + t.logo.text);
    WriteLogLine(log, u"声明:" + t.declaration.text);
  }
  WriteLogLine(log, u"");
  WriteLogLine(log, u"目标文件" + t.dstPath);
  WriteLogLine(log, OutputFormatLine(t));
  WriteLogLine(log, u"");
}

// The caller must have set the end time, and for a failure errorText, in the record beforehand,
// since both are printed as they stand.
void EndLines(TaskLog& log, const DSTranscodeConfig& t, TaskLogEnd end) {
  switch (end) {
    case TaskLogEnd::Success:
      WriteLogLine(log, u"转码结果:成功   " + TimeRangeText(t));
      break;
    case TaskLogEnd::Failure:
      WriteLogLine(log, u"转码结果:失败, " + t.errorText + TimeRangeText(t));
      break;
    case TaskLogEnd::Abort:
      WriteLogLine(log, u"任务被中止 " + TimeRangeText(t));
      break;
  }
  WriteEndLines(log);
}

void WriteEnd(const std::u16string& logPath, const DSTranscodeConfig& t, TaskLogEnd end) {
  TaskLog log = OpenTaskLog(logPath);
  EndLines(log, t, end);
  CloseTaskLog(log);
}

}  // namespace

void WriteTaskDescription(const std::u16string& logPath, const DSTranscodeConfig& t) {
  TaskLog log = OpenTaskLog(logPath);
  DescriptionLines(log, t);
  CloseTaskLog(log);
}

void WriteSuccessLines(const std::u16string& logPath, const DSTranscodeConfig& t) {
  WriteEnd(logPath, t, TaskLogEnd::Success);
}

void WriteFailureLines(const std::u16string& logPath, const DSTranscodeConfig& t) {
  WriteEnd(logPath, t, TaskLogEnd::Failure);
}

void WriteAbortLines(const std::u16string& logPath, const DSTranscodeConfig& t) {
  WriteEnd(logPath, t, TaskLogEnd::Abort);
}

void WriteWholeTask(const std::u16string& logPath, const DSTranscodeConfig& t, TaskLogEnd end) {
  TaskLog log = OpenTaskLog(logPath);
  DescriptionLines(log, t);
  EndLines(log, t, end);
  CloseTaskLog(log);
}

void OpenWithDesktop(const std::u16string& path) {
  const std::string utf8 = WideToNative(path);
  char program[] = "xdg-open";
  // The argument vector takes mutable, terminated strings, hence the copy with an added zero. It
  // must outlive the spawn call, which hands it to the child.
  std::vector<char> argument(utf8.begin(), utf8.end());
  argument.push_back('\0');
  char* argv[] = {program, argument.data(), nullptr};
  pid_t pid = 0;
  // A nonzero answer means no child was started, so there is nothing to reap.
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
  // The opener hands the file to the viewer and ends; reap it without blocking the caller.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// The viewer gets a snapshot: blocks appended later show up only after another call.
void ViewTaskLog(const std::u16string& logPath, const FileOpener& opener) {
  const std::u16string copy = logPath + kLogViewerCopySuffix;
  CopyFileW(logPath.c_str(), copy.c_str(), FALSE);
  opener(copy);
}

void ClearTaskLog(const std::u16string& logPath) {
  // A missing log also fails to delete, so clearing one that does not exist creates nothing.
  if (!DeleteFileW(logPath.c_str())) return;
  TaskLog log = OpenTaskLog(logPath);  // a new log holding the byte-order mark
  CloseTaskLog(log);
}

bool TrimDebugLog(const std::u16string& folder) {
  const std::u16string path = PathJoin(folder, kDebugLogFileName);
  DWORD high = 0;
  const DWORD low = GetCompressedFileSizeW(path.c_str(), &high);
  // INVALID_FILE_SIZE can also be the low half of a real size, so the last error decides.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return false;  // missing
  // A nonzero high half means 4 GiB or more. The limit itself is still allowed: 10485760 bytes
  // stay, 10485761 are deleted.
  if (high == 0 && low <= kDebugLogLimitBytes) return false;
  return DeleteFileW(path.c_str()) != FALSE;
}
