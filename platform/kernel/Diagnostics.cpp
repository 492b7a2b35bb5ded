#include "platform/kernel/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <mutex>

#include "platform/com/HResult.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Thread.h"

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

struct NamedHResult {
  HRESULT code;
  const char* name;
};

#define ORX_HR(name) \
  { name, #name }
const NamedHResult kNamedHResults[] = {
    ORX_HR(S_OK),
    ORX_HR(S_FALSE),
    ORX_HR(E_UNEXPECTED),
    ORX_HR(E_NOTIMPL),
    ORX_HR(E_NOINTERFACE),
    ORX_HR(E_POINTER),
    ORX_HR(E_ABORT),
    ORX_HR(E_FAIL),
    ORX_HR(E_PENDING),
    ORX_HR(E_BOUNDS),
    ORX_HR(E_ACCESSDENIED),
    ORX_HR(E_HANDLE),
    ORX_HR(E_OUTOFMEMORY),
    ORX_HR(E_INVALIDARG),
    ORX_HR(CLASS_E_NOAGGREGATION),
    ORX_HR(CLASS_E_CLASSNOTAVAILABLE),
    ORX_HR(CLASS_E_NOTLICENSED),
    ORX_HR(REGDB_E_READREGDB),
    ORX_HR(REGDB_E_WRITEREGDB),
    ORX_HR(REGDB_E_KEYMISSING),
    ORX_HR(REGDB_E_INVALIDVALUE),
    ORX_HR(REGDB_E_CLASSNOTREG),
    ORX_HR(SELFREG_E_TYPELIB),
    ORX_HR(SELFREG_E_CLASS),
    ORX_HR(CO_E_NOTINITIALIZED),
    ORX_HR(CO_E_ALREADYINITIALIZED),
    ORX_HR(CO_E_CLASSSTRING),
    ORX_HR(CO_E_APPNOTFOUND),
    ORX_HR(CO_E_DLLNOTFOUND),
    ORX_HR(CO_E_ERRORINDLL),
    ORX_HR(RPC_E_CHANGED_MODE),
    ORX_HR(VFW_E_INVALIDMEDIATYPE),
    ORX_HR(VFW_E_INVALIDSUBTYPE),
    ORX_HR(VFW_E_NEED_OWNER),
    ORX_HR(VFW_E_ENUM_OUT_OF_SYNC),
    ORX_HR(VFW_E_ALREADY_CONNECTED),
    ORX_HR(VFW_E_FILTER_ACTIVE),
    ORX_HR(VFW_E_NO_TYPES),
    ORX_HR(VFW_E_NO_ACCEPTABLE_TYPES),
    ORX_HR(VFW_E_INVALID_DIRECTION),
    ORX_HR(VFW_E_NOT_CONNECTED),
    ORX_HR(VFW_E_NO_ALLOCATOR),
    ORX_HR(VFW_E_RUNTIME_ERROR),
    ORX_HR(VFW_E_BUFFER_NOTSET),
    ORX_HR(VFW_E_BUFFER_OVERFLOW),
    ORX_HR(VFW_E_BADALIGN),
    ORX_HR(VFW_E_ALREADY_COMMITTED),
    ORX_HR(VFW_E_BUFFERS_OUTSTANDING),
    ORX_HR(VFW_E_NOT_COMMITTED),
    ORX_HR(VFW_E_SIZENOTSET),
    ORX_HR(VFW_E_NO_CLOCK),
    ORX_HR(VFW_E_NO_SINK),
    ORX_HR(VFW_E_NO_INTERFACE),
    ORX_HR(VFW_E_NOT_FOUND),
    ORX_HR(VFW_E_CANNOT_CONNECT),
    ORX_HR(VFW_E_CANNOT_RENDER),
    ORX_HR(VFW_E_CHANGING_FORMAT),
    ORX_HR(VFW_E_STATE_CHANGED),
    ORX_HR(VFW_E_NOT_STOPPED),
    ORX_HR(VFW_E_NOT_PAUSED),
    ORX_HR(VFW_E_NOT_RUNNING),
    ORX_HR(VFW_E_WRONG_STATE),
    ORX_HR(VFW_E_START_TIME_AFTER_END),
    ORX_HR(VFW_E_INVALID_RECT),
    ORX_HR(VFW_E_TYPE_NOT_ACCEPTED),
    ORX_HR(VFW_E_SAMPLE_REJECTED),
    ORX_HR(VFW_E_SAMPLE_REJECTED_EOS),
    ORX_HR(VFW_S_DUPLICATE_NAME),
    ORX_HR(VFW_E_TIMEOUT),
    ORX_HR(VFW_E_INVALID_FILE_FORMAT),
    ORX_HR(VFW_E_ENUM_OUT_OF_RANGE),
    ORX_HR(VFW_E_CIRCULAR_GRAPH),
    ORX_HR(VFW_E_NOT_ALLOWED_TO_SAVE),
    ORX_HR(VFW_E_TIME_ALREADY_PASSED),
    ORX_HR(VFW_E_ALREADY_CANCELLED),
    ORX_HR(VFW_E_CORRUPT_GRAPH_FILE),
    ORX_HR(VFW_E_ADVISE_ALREADY_SET),
    ORX_HR(VFW_S_STATE_INTERMEDIATE),
    ORX_HR(VFW_E_NO_ADVISE_SET),
    ORX_HR(VFW_E_UNKNOWN_FILE_TYPE),
    ORX_HR(VFW_E_CANNOT_LOAD_SOURCE_FILTER),
    ORX_HR(VFW_S_PARTIAL_RENDER),
    ORX_HR(VFW_E_FILE_TOO_SHORT),
    ORX_HR(VFW_E_INVALID_FILE_VERSION),
    ORX_HR(VFW_S_SOME_DATA_IGNORED),
    ORX_HR(VFW_S_CONNECTIONS_DEFERRED),
    ORX_HR(VFW_E_INVALID_CLSID),
    ORX_HR(VFW_E_INVALID_MEDIA_TYPE),
    ORX_HR(VFW_E_SAMPLE_TIME_NOT_SET),
    ORX_HR(VFW_S_RESOURCE_NOT_NEEDED),
    ORX_HR(VFW_E_MEDIA_TIME_NOT_SET),
    ORX_HR(VFW_E_NO_TIME_FORMAT_SET),
    ORX_HR(VFW_S_MEDIA_TYPE_IGNORED),
    ORX_HR(VFW_E_NO_DECOMPRESSOR),
    ORX_HR(VFW_S_VIDEO_NOT_RENDERED),
    ORX_HR(VFW_S_AUDIO_NOT_RENDERED),
    ORX_HR(VFW_E_UNSUPPORTED_AUDIO),
    ORX_HR(VFW_E_UNSUPPORTED_VIDEO),
    ORX_HR(VFW_E_NOT_IN_GRAPH),
    ORX_HR(VFW_S_ESTIMATED),
    ORX_HR(VFW_E_NO_TIME_FORMAT),
    ORX_HR(VFW_E_READ_ONLY),
    ORX_HR(VFW_E_BUFFER_UNDERFLOW),
    ORX_HR(VFW_E_UNSUPPORTED_STREAM),
    ORX_HR(VFW_E_NO_TRANSPORT),
    ORX_HR(VFW_S_STREAM_OFF),
    ORX_HR(VFW_S_CANT_CUE),
    ORX_HR(VFW_S_NO_STOP_TIME),
    ORX_HR(VFW_S_NO_MORE_ITEMS),
    ORX_HR(DMO_E_INVALIDSTREAMINDEX),
    ORX_HR(DMO_E_INVALIDTYPE),
    ORX_HR(DMO_E_TYPE_NOT_SET),
    ORX_HR(DMO_E_NOTACCEPTING),
    ORX_HR(DMO_E_TYPE_NOT_ACCEPTED),
    ORX_HR(DMO_E_NO_MORE_ITEMS),
};
#undef ORX_HR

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

std::string HResultText(long hr) {
  const HRESULT code = static_cast<HRESULT>(hr);
  char number[16];
  snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(code));
  for (const NamedHResult& named : kNamedHResults)
    if (named.code == code) return std::string(named.name) + " (" + number + ")";
  // FACILITY_WIN32 failures carry a system error code in their low 16 bits.
  if ((static_cast<unsigned>(code) & 0xFFFF0000u) == 0x80070000u)
    return std::string(number) + " (system error " + std::to_string(static_cast<unsigned>(code) & 0xFFFFu) + ")";
  return number;
}
