// The packets a subtitle input pin hands to its libavcodec decoder: a copy of the sample's
// bytes with libavcodec's zeroed padding, its times in 100 ns units.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

constexpr AVRational kReferenceTimeBase = {1, 10'000'000};

// Null when out of memory (or the size is out of range); the caller frees it with
// av_packet_free. A stop not after the start gives a packet without a duration.
AVPacket* MakeSubtitlePacket(const uint8_t* data, size_t size, int64_t start, int64_t stop);
