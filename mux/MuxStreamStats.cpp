#include "mux/MuxStreamStats.h"

#include <cmath>
#include <limits>

void MuxStreamStats::Account(int64_t time, uint32_t payloadLength) {
  if (!firstSeen) {
    firstTime = time;
    firstSeen = true;
  }
  lastTime = time;
  payloadBytes += payloadLength;
}

void MuxStreamStats::FinishRecord() {
  // Wrapping arithmetic: times are whatever the producers gave.
  record.duration = int64_t(uint64_t(lastTime) - uint64_t(firstTime) + uint64_t(record.UnitDuration()));
  if (record.bitRate != 0) return;
  // A duration of zero or less (no packets and no unit, or times running backwards)
  // has no meaningful rate: 0. Very large results are capped at the 32-bit maximum.
  if (record.duration <= 0) return;
  const double seconds = double(record.duration) / double(kMuxStreamTimeBase);
  const double rate = std::trunc(double(payloadBytes) * 8.0 / seconds);
  const double cap = double(std::numeric_limits<int32_t>::max());
  record.bitRate = uint32_t(int32_t(rate > cap ? cap : rate));
}
