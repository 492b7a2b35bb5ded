/*
 * Supplies the default settings record and brings a caller's record into range. Clamping works on
 * a copy and adds a readable note for each field it clamps. VpxStream relies on the result, since
 * it uses the values without range checks of its own.
 */
#include "components/vp8enc/Vp8EncoderSettings.h"

#include <algorithm>

namespace {

void Clamp(int32_t& field, const char* name, int32_t lo, int32_t hi, std::vector<std::string>* notes) {
  const int32_t clamped = std::clamp(field, lo, hi);
  if (clamped != field)
    notes->push_back(std::string(name) + " " + std::to_string(field) + " is out of range " + std::to_string(lo) + ".." +
                     std::to_string(hi) + "; using " + std::to_string(clamped));
  field = clamped;
}

}  // namespace

Vp8EncoderSettingsRecord DefaultVp8Settings() {
  Vp8EncoderSettingsRecord r{};
  r.bitrateKbps = 1000;
  r.minQuantizer = 4;
  r.maxQuantizer = kVp8MaxQuantizer;
  r.tokenPartitions = kVp8MaxTokenPartitionsLog2;
  // Zero lets VpxStream choose the count from its CPU share and the picture height.
  r.threads = 0;
  r.keyFrameInterval = 128;
  r.headerFlags = 0;
  r.speed = 1;
  return r;
}

Vp8EncoderSettingsRecord ClampVp8Settings(const Vp8EncoderSettingsRecord& record, std::vector<std::string>* notes) {
  Vp8EncoderSettingsRecord r = record;
  Clamp(r.bitrateKbps, "bit rate (kbit/s)", 1, kVp8BitrateLimitKbps, notes);
  Clamp(r.minQuantizer, "least quantiser", 0, kVp8MaxQuantizer, notes);
  // Needs the least quantiser clamped first, as it is the lower bound here: 70 and 10 become 63
  // and 63.
  Clamp(r.maxQuantizer, "largest quantiser", r.minQuantizer, kVp8MaxQuantizer, notes);
  Clamp(r.tokenPartitions, "token partitions (log2)", 0, kVp8MaxTokenPartitionsLog2, notes);
  Clamp(r.threads, "threads", 0, kVp8MaxThreads, notes);
  Clamp(r.keyFrameInterval, "key-frame interval", 1, kVp8KeyIntervalLimit, notes);
  // VpxStream indexes a three-entry table with this value.
  Clamp(r.speed, "speed", kVp8SpeedBest, kVp8SpeedFastest, notes);
  // Any nonzero value is reset, not only the alternate-reference bit.
  if (r.headerFlags != 0) {
    notes->push_back("header flags " + std::to_string(r.headerFlags) +
                     " describe a stream this encoder does not write (one pass: no alternate reference frames); "
                     "using 0");
    r.headerFlags = 0;
  }
  std::fill(std::begin(r.reserved), std::end(r.reserved), 0);
  return r;
}
