/*
 * Builds one decoder packet from a sample, or returns null with nothing left allocated.
 */
#include "components/subrender/SubtitlePacket.h"

#include <climits>
#include <cstring>

AVPacket* MakeSubtitlePacket(const uint8_t* data, size_t size, int64_t start, int64_t stop) {
  // av_new_packet takes an int and adds the padding to it, so a larger size would overflow.
  if (size > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return nullptr;
  AVPacket* packet = av_packet_alloc();
  if (!packet || av_new_packet(packet, int(size)) < 0) {
    av_packet_free(&packet);
    return nullptr;
  }
  if (size) std::memcpy(packet->data, data, size);
  packet->pts = start;
  packet->duration = stop > start ? stop - start : 0;
  return packet;
}
