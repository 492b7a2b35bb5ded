/*
 * Copies a description so that running out of memory is reported as a return value, not an
 * exception.
 */
#include "mux/MuxStreamDesc.h"

#include <new>

int CopyMuxStreamDesc(MuxStreamDesc& to, const MuxStreamDesc& from) {
  if (&to == &from) return 0;
  to.kind = from.kind;
  to.words = from.words;
  // Allocating into a local first means the later move needs no memory.
  std::vector<uint8_t> copy;
  try {
    copy.assign(from.privateData.begin(), from.privateData.end());
  } catch (const std::bad_alloc&) {
    to.privateData.clear();
    to.privateData.shrink_to_fit();
    return 1;
  }
  to.privateData = std::move(copy);
  to.formatCode = from.formatCode;
  to.majorType = from.majorType;
  to.subtype = from.subtype;
  to.codecName = from.codecName;
  return 0;
}
