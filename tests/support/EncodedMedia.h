#pragma once
// Real compressed packets for tests: a few frames of a moving picture encoded with libx264
// or libvpx (VP8), and a sine tone encoded with libvorbis. Every call encodes afresh with
// one thread and fixed settings, so its output is deterministic and small (a few KiB).
//
//   EncodeH264  Annex B byte stream, SPS and PPS repeated on every key frame, no B-frames,
//               so that every key frame decodes on its own.
//   EncodeVp8   one VP8 frame per packet.
//   EncodeVorbis  the first three packets are the identification, comment and setup
//               headers (time 0, sync point); then the audio packets.
// Times are in 100 ns units from 0. Sizes must be even (4:2:0 pictures).
#include <cstdint>
#include <vector>

namespace orxtest {

struct EncodedPacket {
  std::vector<uint8_t> data;
  int64_t time = 0;   // start time, 100 ns
  bool sync = false;  // key frame (video) or header/every packet (audio)
};

std::vector<EncodedPacket> EncodeH264(int width, int height, int frames, int fps, int keyInterval);
std::vector<EncodedPacket> EncodeVp8(int width, int height, int frames, int fps, int keyInterval);
std::vector<EncodedPacket> EncodeVorbis(int sampleRate, int channels, double seconds);

}  // namespace orxtest
