#include "platform/kernel/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/kernel/Thread.h"
#include "platform/kernel/WinTypes.h"

namespace {

// The sink and its context change together under `g_sinkLock`; `g_maxSeverity` (-1: off) is
// read without the lock so that a disabled channel costs one load.
std::mutex g_sinkLock;
DiagnosticsSink g_sink = nullptr;
void* g_context = nullptr;
std::atomic<int> g_maxSeverity{-1};

const char* SeverityName(DiagSeverity severity) {
  switch (severity) {
    case DiagSeverity::Error:
      return "error";
    case DiagSeverity::Warning:
      return "warning";
    case DiagSeverity::Info:
      return "info";
    case DiagSeverity::Debug:
      return "debug";
  }
  return "?";
}

// The code names that layers registered, in registration order; a code keeps the first name
// found. Registration happens while the platform library loads, lookups on error paths.
struct CodeNameTable {
  const DiagCodeName* names;
  size_t count;
};
std::mutex& CodeNamesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Never destroyed: a thread may still name a code while the process exits.
std::vector<CodeNameTable>& CodeNames() {
  static auto* tables = new std::vector<CodeNameTable>;
  return *tables;
}

const char* RegisteredName(HRESULT code) {
  std::lock_guard<std::mutex> hold(CodeNamesLock());
  for (const CodeNameTable& table : CodeNames())
    for (size_t i = 0; i < table.count; ++i)
      if (static_cast<HRESULT>(table.names[i].code) == code) return table.names[i].name;
  return nullptr;
}

}  // namespace

void SetDiagnosticsSink(DiagnosticsSink sink, void* context, DiagSeverity maxSeverity) {
  std::lock_guard<std::mutex> hold(g_sinkLock);
  g_sink = sink;
  g_context = context;
  g_maxSeverity.store(sink ? static_cast<int>(maxSeverity) : -1, std::memory_order_relaxed);
}

bool DiagEnabled(DiagSeverity severity) {
  return static_cast<int>(severity) <= g_maxSeverity.load(std::memory_order_relaxed);
}

void Diag(DiagSeverity severity, const char* format, ...) {
  if (!DiagEnabled(severity)) return;
  // A line longer than this is cut: a diagnostic names a few things, never a whole file.
  char text[2048];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char line[2200];
  snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%u] %s: %s", local.tm_year + 1900, local.tm_mon + 1,
           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000,
           static_cast<unsigned>(GetCurrentThreadId()), SeverityName(severity), text);

  std::lock_guard<std::mutex> hold(g_sinkLock);
  if (g_sink && DiagEnabled(severity)) g_sink(g_context, severity, line);
}

void RegisterDiagCodeNames(const DiagCodeName* names, size_t count) {
  std::lock_guard<std::mutex> hold(CodeNamesLock());
  CodeNames().push_back({names, count});
}

std::string HResultText(long hr) {
  const HRESULT code = static_cast<HRESULT>(hr);
  char number[16];
  snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
  if (const char* name = RegisteredName(code)) return std::string(name) + " (" + number + ")";
  // FACILITY_WIN32 failures carry a system error code in their low 16 bits.
  if ((static_cast<unsigned>(code) & 0xFFFF0000u) == 0x80070000u)
    return std::string(number) + " (system error " + std::to_string(static_cast<unsigned>(code) & 0xFFFFu) + ")";
  return number;
}
