/*
 * Converts the task list to and from its binary file: a version text, a record count, then the
 * records one after another. Each Put function has a Get counterpart that must handle the same
 * fields in the same order and widths, since the records carry no field names. Saving encodes
 * everything in memory and replaces the file through a temporary one. Loading reads all the bytes
 * it can, then decodes record by record and keeps the complete ones.
 */
#include "transcoder/tasks/TaskListFile.h"

#include "transcoder/tasks/ByteCodec.h"

#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"

#include <unistd.h>

#include <string>

namespace {

// Eight 16-bit values, 16 bytes in all, with the day of the week third, before the day.
void PutTime(ByteWriter& w, const SYSTEMTIME& t) {
  for (WORD v : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) w.U16(v);
}

bool GetTime(ByteReader& r, SYSTEMTIME& t) {
  return r.U16(t.wYear) && r.U16(t.wMonth) && r.U16(t.wDayOfWeek) && r.U16(t.wDay) && r.U16(t.wHour) &&
         r.U16(t.wMinute) && r.U16(t.wSecond) && r.U16(t.wMilliseconds);
}

void PutFont(ByteWriter& w, const LOGFONTW& f) {
  for (LONG v : {f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight}) w.I32(v);
  for (BYTE v : {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
                 f.lfQuality, f.lfPitchAndFamily})
    w.U8(v);
  // The whole face-name array is written, including what follows its terminator, so a font takes
  // the same number of bytes whatever its name.
  for (WCHAR c : f.lfFaceName) w.U16(static_cast<uint16_t>(c));
}

bool GetFont(ByteReader& r, LOGFONTW& f) {
  if (!(r.I32(f.lfHeight) && r.I32(f.lfWidth) && r.I32(f.lfEscapement) && r.I32(f.lfOrientation) && r.I32(f.lfWeight) &&
        r.U8(f.lfItalic) && r.U8(f.lfUnderline) && r.U8(f.lfStrikeOut) && r.U8(f.lfCharSet) && r.U8(f.lfOutPrecision) &&
        r.U8(f.lfClipPrecision) && r.U8(f.lfQuality) && r.U8(f.lfPitchAndFamily)))
    return false;
  // Reads exactly as many units as PutFont writes; the array's length is therefore part of the
  // file format.
  for (WCHAR& c : f.lfFaceName) {
    uint16_t u;
    if (!r.U16(u)) return false;
    c = static_cast<WCHAR>(u);
  }
  return true;
}

// Three 32-bit values come before the two strings. GetAudio's minimum entry size depends on this
// layout and must change with it.
void PutStream(ByteWriter& w, const MediaStreamInfo& s) {
  w.I32(s.bitrateKbps);
  w.I32(s.streamId);
  w.I32(s.sampleRate);
  w.String(s.codec);
  w.String(s.name);
}

// The && chain reads from left to right and stops at the first failure, so the order of the
// operands is the file order. The other Get functions work the same way.
bool GetStream(ByteReader& r, MediaStreamInfo& s) {
  return r.I32(s.bitrateKbps) && r.I32(s.streamId) && r.I32(s.sampleRate) && r.String(s.codec) && r.String(s.name);
}

void PutOverlay(ByteWriter& w, const OverlaySettings& o) {
  w.U8(o.always);
  w.U32(o.outlineColor);
  w.U8(o.scroll);
  w.U32(o.textColor);
  w.I32(o.x);
  w.I32(o.y);
  w.I32(o.delay);
  PutFont(w, o.font);
  w.I32(o.seconds);
  w.I32(o.times);
  w.I32(o.place);
  w.String(o.text);
}

bool GetOverlay(ByteReader& r, OverlaySettings& o) {
  return r.U8(o.always) && r.U32(o.outlineColor) && r.U8(o.scroll) && r.U32(o.textColor) && r.I32(o.x) && r.I32(o.y) &&
         r.I32(o.delay) && GetFont(r, o.font) && r.I32(o.seconds) && r.I32(o.times) && r.I32(o.place) &&
         r.String(o.text);
}

// The six common values of both forms, in file order.
void PutVideoParams(ByteWriter& w, int32_t encoder, const VideoEncodeParams& p) {
  for (int32_t v : {p.bitrateKbps, p.speed, p.height, p.keyFrameInterval, p.qualityLevel, p.width}) w.I32(v);
  // Only H.264 records carry these two extra bytes. The encoder is not repeated here; the reader
  // takes it from the fixed part it has already read.
  if (encoder == EncoderH264) {
    w.U8(p.dctDenoise);
    w.U8(p.twoPass);
  }
}

bool GetVideoParams(ByteReader& r, int32_t encoder, VideoEncodeParams& p) {
  if (!(r.I32(p.bitrateKbps) && r.I32(p.speed) && r.I32(p.height) && r.I32(p.keyFrameInterval) &&
        r.I32(p.qualityLevel) && r.I32(p.width)))
    return false;
  return encoder != EncoderH264 || (r.U8(p.dctDenoise) && r.U8(p.twoPass));
}

// Writes one record in the order of the parts listed in GetTask. A field added, moved or resized
// here needs the same change in the matching reader, and lists already saved would no longer
// decode.
void PutTask(ByteWriter& w, const DSTranscodeConfig& t) {
  w.I32(t.reserved0);
  w.I32(t.state);
  PutTime(w, t.startTime);
  PutTime(w, t.endTime);
  for (int32_t v : {t.videoEncoder, t.losslessMode, t.reserved1, t.reserved2, t.reserved3, t.srcWidth, t.srcHeight,
                    t.srcVideoKbps, t.maxQualityLevel})
    w.I32(v);
  w.String(t.srcVideoCodec);

  // The flag tells whether videoParams exists, not whether values follow. With another encoder the
  // flag can be 1 with no values behind it, and GetVideoSettings applies the same encoder test to
  // stay in step.
  w.U32(t.videoParams ? 1 : 0);
  if (t.videoParams && (t.videoEncoder == EncoderVP8 || t.videoEncoder == EncoderH264))
    PutVideoParams(w, t.videoEncoder, *t.videoParams);

  for (LONG v : {t.cropRect.left, t.cropRect.top, t.cropRect.right, t.cropRect.bottom}) w.I32(v);
  w.U32(static_cast<uint32_t>(t.audioStreams.size()));
  for (const MediaStreamInfo& s : t.audioStreams) PutStream(w, s);
  // The output stream is stored as a full copy with its own flag, because it can exist even when
  // audioStreams is empty.
  w.U32(t.audioOut ? 1 : 0);
  if (t.audioOut) PutStream(w, *t.audioOut);
  w.I32(t.audioStreamIndex);
  w.I32(t.subtitleStreamIndex);
  PutOverlay(w, t.logo);
  PutOverlay(w, t.subtitle);
  PutOverlay(w, t.declaration);
  for (const std::u16string* s : {&t.srcPath, &t.dstPath, &t.errorText, &t.srcFormat}) w.String(*s);
  w.I32(t.durationSec);
  w.I64(t.rawDuration);
  w.U32(static_cast<uint32_t>(t.flags));
}

// Has to come first: videoEncoder, read here, decides how GetVideoSettings reads the bytes that
// follow.
bool GetFixedPart(ByteReader& r, DSTranscodeConfig& t) {
  return r.I32(t.reserved0) && r.I32(t.state) && GetTime(r, t.startTime) && GetTime(r, t.endTime) &&
         r.I32(t.videoEncoder) && r.I32(t.losslessMode) && r.I32(t.reserved1) && r.I32(t.reserved2) &&
         r.I32(t.reserved3) && r.I32(t.srcWidth) && r.I32(t.srcHeight) && r.I32(t.srcVideoKbps) &&
         r.I32(t.maxQualityLevel) && r.String(t.srcVideoCodec);
}

bool GetVideoSettings(ByteReader& r, DSTranscodeConfig& t) {
  uint32_t flag;
  if (!r.U32(flag)) return false;
  // No bytes are consumed in this case and videoParams stays null, which matches what PutTask
  // wrote.
  if (flag != 1 || (t.videoEncoder != EncoderVP8 && t.videoEncoder != EncoderH264)) return true;
  t.videoParams = std::make_unique<VideoEncodeParams>();
  return GetVideoParams(r, t.videoEncoder, *t.videoParams);
}

bool GetCrop(ByteReader& r, DSTranscodeConfig& t) {
  return r.I32(t.cropRect.left) && r.I32(t.cropRect.top) && r.I32(t.cropRect.right) && r.I32(t.cropRect.bottom);
}

bool GetAudio(ByteReader& r, DSTranscodeConfig& t) {
  uint32_t count;
  if (!r.U32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry takes at least 20 bytes: a count beyond what is left is a cut record,
    // found here before it could reserve memory for entries that are not there.
    if (r.Remaining() < 20) return false;
    MediaStreamInfo s;
    if (!GetStream(r, s)) return false;
    t.audioStreams.push_back(std::move(s));
  }
  uint32_t hasOut;
  if (!r.U32(hasOut)) return false;
  // Any value other than 1 counts as no output stream, and reading goes on directly with the two
  // indexes.
  if (hasOut == 1) {
    t.audioOut = std::make_unique<MediaStreamInfo>();
    if (!GetStream(r, *t.audioOut)) return false;
  }
  return r.I32(t.audioStreamIndex) && r.I32(t.subtitleStreamIndex);
}

bool GetOverlays(ByteReader& r, DSTranscodeConfig& t) {
  return GetOverlay(r, t.logo) && GetOverlay(r, t.subtitle) && GetOverlay(r, t.declaration);
}

bool GetTail(ByteReader& r, DSTranscodeConfig& t) {
  uint32_t flags;
  if (!(r.String(t.srcPath) && r.String(t.dstPath) && r.String(t.errorText) && r.String(t.srcFormat) &&
        r.I32(t.durationSec) && r.I64(t.rawDuration) && r.U32(flags)))
    return false;
  t.flags = static_cast<int32_t>(flags);
  return true;
}

// States that cannot outlive the run become waiting; waiting and new tasks have no times.
void NormaliseLoadedState(DSTranscodeConfig& t) {
  // A task saved while running, say in state 3, comes back as state 1. This must precede the next
  // line, which then clears the times of that task too.
  if (t.state > TaskWaiting && t.state < TaskDone) t.state = TaskWaiting;
  if (t.state <= TaskWaiting) t.startTime = t.endTime = UnsetTime();
}

// Reads one record part by part; on failure `cut` names the part the file ended in (every
// failure of the reader is a read past the end).
bool GetTask(ByteReader& r, DSTranscodeConfig& t, const char*& cut) {
  struct Part {
    const char* name;
    bool (*read)(ByteReader&, DSTranscodeConfig&);
  };
  // The order of this table is the order of the parts in the file. The names appear in the load
  // error's text.
  static constexpr Part kParts[] = {
      {"fixed part (state, times, source size and codec)", GetFixedPart},
      {"video settings", GetVideoSettings},
      {"crop rectangle", GetCrop},
      {"audio streams", GetAudio},
      {"overlay blocks (logo, subtitle, declaration)", GetOverlays},
      {"paths, error text, format and duration", GetTail},
  };
  for (const Part& part : kParts) {
    if (!part.read(r, t)) {
      cut = part.name;
      return false;
    }
    // State and times are complete once the fixed part is read; no later part touches them.
    if (part.read == GetFixedPart) NormaliseLoadedState(t);
  }
  return true;
}

// Fills the error if the caller wants one and answers false, so that a decoder can fail in one
// return statement. A record of -1 means the failure lies before the first record.
bool Stop(TaskListLoadError* error, int64_t record, uint32_t count, uint64_t offset, std::string reason) {
  if (error) *error = TaskListLoadError{record, count, offset, std::move(reason), 0};
  return false;
}

std::u16string ListPath(const std::u16string& folder) { return TaskListPath(folder); }

// The file's bytes up to its end or up to the first failed read; false when it cannot be
// opened or a read failed, with the system's error in `error` and the failed call in `failure`.
bool ReadWholeFile(const std::u16string& path, std::vector<uint8_t>& bytes, DWORD& error, std::string& failure) {
  // Share mode 0 asks for the file exclusively while it is being read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    failure = "CreateFileW failed";
    return false;
  }
  bool ok = true;
  uint8_t chunk[64 * 1024];  // a task record is a few kilobytes; 64 KiB reads most lists at once
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof(chunk), &got, nullptr)) {
      // Fetched before CloseHandle, which could replace the last error. The chunks already
      // collected stay in bytes for the caller.
      error = GetLastError();
      failure = "ReadFile failed";
      ok = false;
      break;
    }
    // A successful read of 0 bytes is the end of the file. A list of 100 KiB may take three
    // passes: 64 KiB, 36 KiB, then 0.
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

std::vector<uint8_t> EncodeTaskList(const TaskList& tasks) {
  ByteWriter w;
  w.Units(kTaskListVersion);
  w.U32(static_cast<uint32_t>(tasks.size()));
  for (size_t i = 0; i < tasks.size(); ++i) PutTask(w, tasks[i]);
  return w.Bytes();
}

// The bytes of one record without version text or count, the form EncodeTaskListRecords takes.
std::vector<uint8_t> EncodeTaskRecord(const DSTranscodeConfig& task) {
  ByteWriter w;
  PutTask(w, task);
  return w.Bytes();
}

// Builds a list file from records that are already encoded, copying them unchanged behind the
// header. Each element must be exactly one whole record, as EncodeTaskRecord or the records output
// of DecodeTaskList gives it, because the count is taken from the number of elements.
std::vector<uint8_t> EncodeTaskListRecords(const std::vector<std::vector<uint8_t>>& records) {
  ByteWriter w;
  w.Units(kTaskListVersion);
  w.U32(static_cast<uint32_t>(records.size()));
  std::vector<uint8_t> bytes = w.Bytes();
  for (const std::vector<uint8_t>& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

std::u16string TaskListPath(const std::u16string& folder) { return PathJoin(folder, kTaskListFileName); }

std::string DescribeLoadError(const TaskListLoadError& error) {
  std::string where;
  // Index 2 of 5 failing at byte 900 gives "record index 2 of 5, byte offset 900: " and the
  // reason. The index counts from 0, and a negative one leaves the record part out.
  if (error.record >= 0)
    where = "record index " + std::to_string(error.record) + " of " + std::to_string(error.count) + ", ";
  return where + "byte offset " + std::to_string(error.offset) + ": " + error.reason;
}

// Appends to tasks without clearing it first, so records decoded before a failure remain there.
// When records is given, it gains one entry for each task appended. Bytes after the last counted
// record are ignored.
bool DecodeTaskList(const uint8_t* data, size_t size, TaskList& tasks, TaskListLoadError* error,
                    std::vector<std::vector<uint8_t>>* records) {
  ByteReader r(data, size);
  const std::u16string expected = kTaskListVersion;
  // Sized from the expected text, so exactly that many units are read before comparing. A shorter
  // file is reported as cut, a different text as a wrong version.
  std::u16string version(expected.size(), u'\0');
  for (char16_t& c : version) {
    uint16_t u;
    if (!r.U16(u)) return Stop(error, -1, 0, r.Offset(), "the file ends inside the version text");
    c = static_cast<char16_t>(u);
  }
  if (version != expected)
    return Stop(error, -1, 0, 0,
                "the version text is \"" + WideToUtf8(version) + "\", not \"" + WideToUtf8(expected) + "\"");
  uint32_t count;
  if (!r.U32(count)) return Stop(error, -1, 0, r.Offset(), "the file ends inside the task count");
  // The count is not used to reserve memory; if it is too large, the loop ends with a read past
  // the end of the data.
  for (uint32_t i = 0; i < count; ++i) {
    auto task = std::make_unique<DSTranscodeConfig>();
    const size_t start = r.Offset();
    const char* cut = "";
    // On failure the half-read task is freed with its pointer and never reaches the list.
    if (!GetTask(r, *task, cut))
      return Stop(error, i, count, r.Offset(),
                  std::string("the file ends inside the record's ") + cut + " (the record starts at byte offset " +
                      std::to_string(start) + "; the records before it are kept)");
    tasks.Append(std::move(task));
    // These are the bytes as they stood in the file, before NormaliseLoadedState: a task saved in
    // state 3 is 1 in tasks but still 3 here.
    if (records) records->emplace_back(data + start, data + r.Offset());
  }
  return true;
}

DWORD SaveTaskList(const std::u16string& folder, const TaskList& tasks) {
  return SaveTaskListBytes(folder, EncodeTaskList(tasks));
}

// Writes and flushes a temporary file beside the list and only then moves it over the list. A
// failure before the move leaves the previous list untouched. Returns ERROR_SUCCESS or the
// system's error.
DWORD SaveTaskListBytes(const std::u16string& folder, const std::vector<uint8_t>& bytes) {
  const std::u16string path = ListPath(folder);
  // A name of this process alone, so that two processes saving at once never share one.
  const std::u16string temp = path + u".tmp" + Utf8ToWide(std::to_string(getpid()));
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  // A short write counts as a failure. The flush comes before the move so that the new list's
  // contents are written out before it takes the old one's place.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(file);
  // Read before CloseHandle, which could overwrite it.
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(file);
  // The file must be closed before it is moved.
  if (ok && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ok = false;
    error = GetLastError();
  }
  if (ok) return ERROR_SUCCESS;
  DeleteFileW(temp.c_str());  // the previous list stays as it was
  // A short write may leave no system error behind; the fallback keeps the failure from being
  // returned as success.
  return error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT;
}

// True only when the file was read to its end and every counted record decoded. On false, tasks
// may still have gained the records that came before the failure.
bool LoadTaskList(const std::u16string& folder, TaskList& tasks, TaskListLoadError* error,
                  std::vector<std::vector<uint8_t>>* records) {
  const std::u16string path = ListPath(folder);
  std::vector<uint8_t> bytes;
  DWORD systemError = ERROR_SUCCESS;
  std::string failure;
  const bool readAll = ReadWholeFile(path, bytes, systemError, failure);
  // A failed read ends the load like the end of the file: the complete records read
  // before it stay in the list.
  TaskListLoadError found;
  // Runs even when the read failed. After a failed open there are no bytes, so decoding stops in
  // the version text and adds nothing.
  const bool decoded = DecodeTaskList(bytes.data(), bytes.size(), tasks, &found, records);
  if (decoded && readAll) return true;
  // The read failure is the cause and replaces the decoder's reason and offset. Any record index
  // and count the decoder found stay, to show how far it got.
  if (!readAll) {
    found.systemError = systemError;
    found.offset = bytes.size();
    found.reason = failure + " (system error " + std::to_string(systemError) + ")";
  }
  // A missing list is the normal first start: nothing to say about it.
  if (systemError != ERROR_FILE_NOT_FOUND && DiagEnabled(DiagSeverity::Warning))
    Diag(DiagSeverity::Warning, "task list %s: %s", WideToUtf8(path).c_str(), DescribeLoadError(found).c_str());
  // Filled for a missing list too, so the caller can tell a first start by systemError.
  if (error) *error = found;
  return false;
}
