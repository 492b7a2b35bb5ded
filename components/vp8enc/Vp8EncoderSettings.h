// The VP8 encoder's settings record: its defaults and how a record handed in is clamped to
// what libvpx accepts.
#pragma once

#include <string>
#include <vector>

#include "components/vp8enc/IVp8EncoderSettings.h"

// Defaults: 1000 kbit/s, libvpx's quantiser range, eight token partitions (the most the
// bit stream allows, so decoders can work on them in parallel), one thread per core, a key
// frame at least every 128 frames (libvpx's default), header flags 0, the middle speed.
Vp8EncoderSettingsRecord DefaultVp8Settings();

// `record` clamped field by field; every change is described in `notes`. Reserved fields
// are ignored and come back 0.
Vp8EncoderSettingsRecord ClampVp8Settings(const Vp8EncoderSettingsRecord& record, std::vector<std::string>* notes);

constexpr int kVp8MaxQuantizer = 63;
constexpr int kVp8MaxTokenPartitionsLog2 = 3;
constexpr int kVp8MaxThreads = 64;
constexpr int kVp8BitrateLimitKbps = 1000000;  // 1 Gbit/s
constexpr int kVp8KeyIntervalLimit = 1 << 30;
