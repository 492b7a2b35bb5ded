#pragma once
// MuxResult: what the mux engine's operations answer. The numbers are the engine's own
// (0 success, −1 bad index or argument, 1 refused, other values failure), so the interface
// keeps its layout; the mux filter maps everything but Ok to E_FAIL at its COM interface.
#include <cstdint>

enum class MuxResult : int32_t {
  Ok = 0,
  // A stream index outside the list, a null pointer, a negative length.
  BadArgument = -1,
  // A sample or end of stream on a stream whose pool is closed and empty (a flush, a stop,
  // a stream never prepared); a description copied without its private data (no memory).
  Refused = 1,
  // Out of memory, a stream that cannot be prepared for writing, no writer thread.
  Failed = 2,
};

// "ok", "bad stream index or argument", "refused", "failed" with the number, for
// diagnostics lines.
const char* MuxResultText(MuxResult result);
