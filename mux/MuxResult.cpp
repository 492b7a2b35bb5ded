/*
 * Maps a result to a string literal, which callers must not free; numbers outside the enum reach
 * the last return.
 */
#include "mux/MuxResult.h"

const char* MuxResultText(MuxResult result) {
  switch (result) {
    case MuxResult::Ok:
      return "ok (0)";
    case MuxResult::BadArgument:
      return "bad stream index or argument (-1)";
    case MuxResult::Refused:
      return "refused (1)";
    case MuxResult::Failed:
      return "failed (2)";
  }
  return "unknown result";
}
