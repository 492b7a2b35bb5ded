/*
 * Turns the file's records into bytes at fixed offsets, big-endian except for GUIDs. Chunks open
 * with the 16 bytes of MuxChunkHeader, and their own fields follow. Stream records vary in length
 * with kind and private data; ChunkSize settles that length both for Serialize and for a caller
 * that needs offsets before writing.
 */
#include "mux/MuxFormat.h"

#include <cstring>

#include "mux/BigEndian.h"

// Fills 16 bytes at p. A Data1 of 0x12345678 is stored as 78 56 34 12.
void PutGuid(uint8_t* p, const GUID& g) {
  // Windows memory layout: Data1, Data2, Data3 little-endian, Data4 in order.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(g.Data1 >> (8 * i));
  p[4] = uint8_t(g.Data2);
  p[5] = uint8_t(g.Data2 >> 8);
  p[6] = uint8_t(g.Data3);
  p[7] = uint8_t(g.Data3 >> 8);
  std::memcpy(p + 8, g.Data4, 8);
}

// Sets all 16 bytes, the two zeros included, so `out` need not be cleared first.
void MuxChunkHeader::Serialize(uint8_t* out) const {
  std::memcpy(out, tag.data(), 4);
  PutBE64(out + 4, size);
  out[12] = version;
  out[13] = flags;
  out[14] = 0;
  out[15] = 0;
}

// Fields are packed without padding: 8 + 2 + 2 + 8 + 8 = 28 bytes. Each byte is overwritten, which
// lets WriteIndex reuse its buffer from piece to piece.
void MuxIndexEntry::Serialize(uint8_t* out) const {
  PutBE64(out, uint64_t(time));
  PutBE16(out + 8, stream);
  PutBE16(out + 10, flags);
  PutBE64(out + 12, offset);
  PutBE64(out + 20, packet);
}

std::array<uint8_t, kMuxFileHeaderSize> MuxFileHeader::Serialize() const {
  std::array<uint8_t, kMuxFileHeaderSize> b{};
  chunk.Serialize(b.data());
  PutBE32(&b[16], totalBitRate);
  PutBE32(&b[20], timeBaseNum);
  PutBE32(&b[24], timeBaseDen);
  PutBE64(&b[28], reserved);
  PutBE64(&b[36], duration);
  PutBE32(&b[44], streamCount);
  PutBE64(&b[48], dataOffset);
  PutBE16(&b[56], directoryCount);
  directory.Serialize(&b[58]);
  return b;
}

// The choice of base must match the branch in Serialize: anything but video is laid out as audio.
uint64_t MuxStreamRecord::ChunkSize() const {
  const uint32_t base = kind == kMuxKindVideo ? kMuxVideoStreamBaseSize : kMuxAudioStreamBaseSize;
  return base + privateData.size();
}

int64_t MuxStreamRecord::UnitDuration() const {
  return kind == kMuxKindVideo ? int64_t(video.frameDuration) : int64_t(audio.unitDuration);
}

std::vector<uint8_t> MuxStreamRecord::Serialize() const {
  std::vector<uint8_t> b(ChunkSize(), 0);
  // The chunk's size field covers the whole chunk, header and private data included.
  MuxChunkHeader{kMuxTagStream, b.size(), kMuxChunkVersion, 0}.Serialize(b.data());
  PutBE16(&b[16], stream);
  PutBE16(&b[18], kind);
  PutBE32(&b[20], bitRate);
  PutBE32(&b[24], timeBaseNum);
  PutBE32(&b[28], timeBaseDen);
  PutBE64(&b[32], uint64_t(duration));
  b[40] = formatCode;
  PutGuid(&b[41], majorType);
  PutGuid(&b[57], subtype);
  // Copies a fixed 32 bytes whatever the name's length, ending at 105, where the fields that
  // depend on the kind begin.
  std::memcpy(&b[73], codecName.data(), 32);
  const uint32_t privateLength = uint32_t(privateData.size());
  size_t privateAt;
  if (kind == kMuxKindVideo) {
    const int32_t fields[12] = {video.width,         video.height,         video.aspectX,     video.aspectY,
                                video.bitCount,      video.interlaceFlags, video.compression, video.imageSize,
                                video.frameDuration, video.mpeg2Flags,     video.mpeg2Level,  video.mpeg2Profile};
    // The array order is the file order. Twelve 4-byte fields from 105 end at 153, where the
    // private length goes; negative values keep their bit pattern.
    for (int i = 0; i < 12; ++i) PutBE32(&b[105 + 4 * i], uint32_t(fields[i]));
    PutBE32(&b[153], privateLength);
    privateAt = kMuxVideoStreamBaseSize;
  } else {
    // Widths are mixed here: 2 + 4 + 2 + 2 + 4 bytes from 105 lead to the private length at 119.
    PutBE16(&b[105], audio.formatTag);
    PutBE32(&b[107], uint32_t(audio.samplesPerSec));
    PutBE16(&b[111], audio.channels);
    PutBE16(&b[113], audio.bitsPerSample);
    PutBE32(&b[115], uint32_t(audio.unitDuration));
    PutBE32(&b[119], privateLength);
    privateAt = kMuxAudioStreamBaseSize;
  }
  // Without private data, privateAt equals the size of b, so indexing there would be out of range.
  if (!privateData.empty()) std::memcpy(&b[privateAt], privateData.data(), privateData.size());
  return b;
}

std::array<uint8_t, 24> MuxCountedHead::Serialize() const {
  std::array<uint8_t, 24> b{};
  chunk.Serialize(b.data());
  PutBE64(&b[16], count);
  return b;
}

std::array<uint8_t, kMuxPacketHeaderSize> MuxPacketHeader::Serialize() const {
  std::array<uint8_t, kMuxPacketHeaderSize> b{};
  PutBE32(&b[0], size);
  PutBE16(&b[4], stream);
  PutBE16(&b[6], flags);
  PutBE64(&b[8], uint64_t(time));
  return b;
}
