#pragma once
// MuxStreamStats: what the writer learns about one stream while packets pass, used to
// finish its stream chunk (duration, bit rate) when the file is finished.
#include <cstdint>

#include "mux/MuxFormat.h"

struct MuxStreamStats {
  MuxStreamRecord record;
  int64_t firstTime = 0;
  bool firstSeen = false;
  int64_t lastTime = 0;
  uint64_t payloadBytes = 0;

  void Account(int64_t time, uint32_t payloadLength);
  // Fills the record's duration, and its bit rate when the encoder declared none.
  void FinishRecord();
};
