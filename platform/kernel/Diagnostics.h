// Diagnostics: the process-wide channel through which the runtime, the mux and the components
// say why something failed (which filter, which pin, which file, which call).
//
// The program installs one sink: the window program appends to the program folder's
// "DebugLog.txt", orx-transcode writes to standard error when asked to (-v), tests record.
// With no sink installed, DiagEnabled answers false after one relaxed atomic load, so a
// message that is not wanted costs no formatting. The sink is called on the thread that
// reports, with a complete line: a time stamp, the thread's id, the severity and the text
// (UTF-8, no trailing newline). Sinks must be thread-safe; SetDiagnosticsSink may be called
// at any time (a call in flight may still reach the previous sink).
#pragma once

#include <cstddef>
#include <string>

enum class DiagSeverity { Error = 0, Warning = 1, Info = 2, Debug = 3 };

// Called with a finished line. `context` is the pointer given to SetDiagnosticsSink.
using DiagnosticsSink = void (*)(void* context, DiagSeverity severity, const char* line);

// Installs `sink` for messages of `maxSeverity` and more severe; nullptr turns the channel off.
void SetDiagnosticsSink(DiagnosticsSink sink, void* context, DiagSeverity maxSeverity = DiagSeverity::Info);

// True when a message of this severity would reach a sink.
bool DiagEnabled(DiagSeverity severity);

// printf-style; UTF-8 text (%ls is not supported: convert UTF-16 with WideToUtf8 first).
void Diag(DiagSeverity severity, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A result code and the name HResultText gives it ("VFW_E_NOT_CONNECTED").
struct DiagCodeName {
  long code;
  const char* name;
};

// Lets a layer above the kernel name its result codes: the COM layer registers E_* and
// friends, the graph runtime its VFW_E_* and DMO_E_* codes, each while the platform library
// loads. The kernel keeps the pointer: `names` must be a table of static storage, never changed.
// A code named by two tables keeps the name of the one registered first. Thread-safe.
void RegisterDiagCodeNames(const DiagCodeName* names, size_t count);

// "E_FAIL (0x80004005)", "VFW_E_NOT_CONNECTED (0x80040209)", "0x80070002 (system error 2)"
// for a Win32 error in an HRESULT, or the bare number when no layer named the code.
std::string HResultText(long hr);
