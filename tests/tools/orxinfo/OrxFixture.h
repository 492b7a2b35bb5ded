#pragma once
// A small, valid, finished ORX file made by the real writer: a video stream (stream 0) with
// 8 frames, key frames every 3rd, and an audio stream (stream 1) with 6 packets, plus the
// offsets of its structures, for tests that corrupt it on purpose.
#include <cstdint>
#include <vector>

#include "mux/CMuxWriter.h"
#include "tests/mux/MuxTestTypes.h"
#include "tests/mux/RecordingSink.h"

struct OrxFixture {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> unfinished;  // the same file as it was before Finish
  uint64_t videoChunk = 86;
  uint64_t audioChunk = 0;
  uint64_t dataChunk = 0;
  uint64_t firstPacket = 0;
  uint64_t indexChunk = 0;
};

inline OrxFixture MakeOrxFixture() {
  using namespace muxtest;
  RecordingSink sink;
  CMuxWriter w(&sink);
  MuxStreamDesc video = H264Desc(64, 48, 0, 400000);
  video.privateData = {0, 0, 0, 1, 0x67, 0x42};
  w.AddStream(0, video);
  w.AddStream(1, VorbisDesc(44100, 2, 96000));
  w.WriteHead();
  OrxFixture f;
  f.audioChunk = 86 + 157 + 6;
  f.dataChunk = f.audioChunk + 123;
  f.firstPacket = f.dataChunk + 24;
  std::vector<uint8_t> payload(40);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 3);
  for (int i = 0; i < 8; ++i) {
    w.WritePacket(0, payload.data(), 20 + i, i * 400000, i % 3 == 0, false);
    if (i < 6) w.WritePacket(1, payload.data(), 10 + i, i * 500000 + 1000000, true, false);
  }
  f.indexChunk = w.Position();
  f.unfinished = sink.Image();
  w.Finish();
  f.bytes = sink.Image();
  return f;
}
