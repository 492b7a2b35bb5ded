// The bytes of a small ORX file laid out as the mux writes it: the file header, a video
// stream chunk ("H264", 640 x 360, 25 frames a second) and an audio stream chunk ("VORBIS",
// 44100 Hz, stereo), a data chunk with one packet per stream every 40 ms for
// `durationMs`, and, when `finished`, the durations and an index chunk. An unfinished file has
// the provisional head of a file still being written (durations 0, no index). The index
// of a finished file is left empty.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orxtest {

inline void PutBe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

inline void PutChunkHeader(std::vector<uint8_t>& out, const char* tag, uint64_t size, uint8_t version) {
  out.insert(out.end(), tag, tag + 4);
  PutBe(out, size, 8);
  out.push_back(version);
  out.insert(out.end(), {0, 0, 0});
}

inline void PutName(std::vector<uint8_t>& out, const std::string& name) {
  for (size_t i = 0; i < 32; ++i) out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}

inline std::vector<uint8_t> OrxFileBytes(int64_t durationMs, bool finished) {
  const int64_t duration100ns = durationMs * 10000;
  std::vector<uint8_t> video, audio;
  PutChunkHeader(video, "STRM", 157, 2);
  PutBe(video, 0, 2);  // stream number
  PutBe(video, 1, 2);  // video
  PutBe(video, 1000000, 4);
  PutBe(video, 1, 4);
  PutBe(video, 10000000, 4);
  PutBe(video, finished ? uint64_t(duration100ns) : 0, 8);
  video.push_back(1);                // VIDEOINFOHEADER
  video.insert(video.end(), 32, 0);  // major and subtype GUIDs (not read here)
  PutName(video, "H264");
  for (uint64_t v : {640ull, 360ull, 16ull, 9ull, 12ull, 0ull, 0x34363248ull, 0ull, 400000ull, 0ull, 0ull, 0ull, 0ull})
    PutBe(video, v, 4);
  PutChunkHeader(audio, "STRM", 123, 2);
  PutBe(audio, 1, 2);
  PutBe(audio, 2, 2);  // audio
  PutBe(audio, 128000, 4);
  PutBe(audio, 1, 4);
  PutBe(audio, 10000000, 4);
  PutBe(audio, finished ? uint64_t(duration100ns) : 0, 8);
  audio.push_back(7);  // Vorbis
  audio.insert(audio.end(), 32, 0);
  PutName(audio, "VORBIS");
  PutBe(audio, 0, 2);
  PutBe(audio, 44100, 4);
  PutBe(audio, 2, 2);
  PutBe(audio, 16, 2);
  PutBe(audio, 226, 4);
  PutBe(audio, 0, 4);

  std::vector<uint8_t> packets;
  uint64_t count = 0;
  for (int64_t t = 0; t < duration100ns; t += 400000) {
    for (uint16_t stream : {0, 1}) {
      PutBe(packets, 16 + 4, 4);
      PutBe(packets, stream, 2);
      PutBe(packets, stream == 0 ? 1 : 0, 2);
      PutBe(packets, uint64_t(t), 8);
      PutBe(packets, 0xDEADBEEF, 4);
      ++count;
    }
  }
  const uint64_t dataOffset = 86 + video.size() + audio.size();
  const uint64_t indexOffset = dataOffset + 24 + packets.size();
  std::vector<uint8_t> out;
  PutChunkHeader(out, "ORX ", 86, 2);
  PutBe(out, 1128000, 4);
  PutBe(out, 1, 4);
  PutBe(out, 1000, 4);
  PutBe(out, 0, 8);
  PutBe(out, finished ? uint64_t(durationMs) : 0, 8);
  PutBe(out, 2, 4);
  PutBe(out, dataOffset, 8);
  PutBe(out, 1, 2);
  PutBe(out, 0, 8);
  PutBe(out, 0xFFFF, 2);
  PutBe(out, finished ? 0 : 4, 2);
  PutBe(out, finished ? indexOffset : 0, 8);
  PutBe(out, 0, 8);
  out.insert(out.end(), video.begin(), video.end());
  out.insert(out.end(), audio.begin(), audio.end());
  PutChunkHeader(out, "DAT ", finished ? 24 + packets.size() : 24, 2);
  PutBe(out, finished ? count : 0, 8);
  out.insert(out.end(), packets.begin(), packets.end());
  if (finished) {
    PutChunkHeader(out, "INDX", 24, 0);
    PutBe(out, 0, 8);
  }
  return out;
}

}  // namespace orxtest
