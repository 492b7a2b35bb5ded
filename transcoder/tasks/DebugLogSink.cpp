#include "transcoder/tasks/DebugLogSink.h"

#include "platform/kernel/Files.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "transcoder/tasks/TaskLog.h"

DebugLogSink::DebugLogSink(const std::u16string& programFolder, DiagSeverity maxSeverity)
    : path_(PathJoin(programFolder, kDebugLogFileName)) {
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
  HANDLE file =
      CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  if (SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END))
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}
