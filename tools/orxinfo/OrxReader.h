#pragma once
// OrxReader: parses an ORX file and checks every invariant of the format.
//
// The reader walks the file the way the writer laid it out: the "ORX " header at 0, the
// "STRM" chunks behind it, the "DAT " chunk with its packets, and — for a finished file —
// the "INDX" chunk that the header's directory entry points to. Each rule that does not
// hold becomes an OrxViolation naming the file offset of the offending field or
// structure. It recomputes what the writer derives (data offset, data chunk size and
// packet count, the index of video key frames, per-stream and header durations, the
// total bit rate) and compares. Structure it cannot trust (a wrong tag, a size that runs
// past the end) ends the walk of that part; nothing is ever read outside the file.
//
// An unfinished file (directory flags 4, offset 0: writing was interrupted) is valid when
// its head holds the provisional values (durations 0, data size 24, packet count 0) and
// its packets run intact to the end of the file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/orxinfo/OrxByteSource.h"

struct OrxViolation {
  uint64_t offset;
  std::string message;
};

struct OrxIndexEntry {
  int64_t time = 0;
  uint16_t stream = 0;
  uint16_t flags = 0;
  uint64_t offset = 0;
  uint64_t packet = 0;

  bool operator==(const OrxIndexEntry&) const = default;
};

struct OrxStream {
  uint64_t chunkOffset = 0;
  uint64_t chunkSize = 0;
  uint16_t number = 0;
  uint16_t kind = 0;  // 1 video, 2 audio
  uint32_t bitRate = 0;
  uint32_t timeBaseNum = 0;
  uint32_t timeBaseDen = 0;
  int64_t duration = 0;
  uint8_t formatCode = 0;
  std::array<uint8_t, 16> majorType{};  // Windows GUID layout, as stored
  std::array<uint8_t, 16> subtype{};
  std::array<char, 32> codecName{};
  // Video: width, height, aspect X, aspect Y, bits per pixel, interlace flags,
  // compression, image size, frame duration, MPEG-2 flags, level, profile.
  std::array<uint32_t, 12> video{};
  uint16_t formatTag = 0;
  uint32_t samplesPerSec = 0;
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
  uint32_t unitDuration = 0;
  std::vector<uint8_t> privateData;

  // From the packets.
  uint64_t packets = 0;
  uint64_t syncPackets = 0;
  uint64_t payloadBytes = 0;
  int64_t firstTime = 0;
  int64_t lastTime = 0;

  int64_t UnitDuration() const { return kind == 1 ? int64_t(int32_t(video[8])) : int64_t(int32_t(unitDuration)); }
  std::string Name() const;  // the codec name up to its first zero
};

struct OrxPacket {
  uint64_t offset = 0;  // of the packet header
  uint32_t size = 0;    // payload + 16
  uint16_t stream = 0;
  uint16_t flags = 0;
  int64_t time = 0;

  uint64_t PayloadOffset() const { return offset + 16; }
  uint32_t PayloadSize() const { return size - 16; }
};

struct OrxFile {
  uint64_t fileSize = 0;
  bool headerRead = false;  // false: not an ORX file, nothing else was read
  uint8_t headerFlags = 0;
  uint32_t totalBitRate = 0;
  uint64_t duration = 0;  // milliseconds
  uint32_t streamCount = 0;
  uint64_t dataOffset = 0;
  OrxIndexEntry directory;
  bool finished = false;

  std::vector<OrxStream> streams;
  uint64_t dataChunkOffset = 0;
  uint64_t dataChunkSize = 0;
  uint64_t dataPacketCount = 0;
  std::vector<OrxPacket> packets;
  uint64_t indexOffset = 0;
  std::vector<OrxIndexEntry> index;

  std::vector<OrxViolation> violations;
  uint64_t droppedViolations = 0;  // beyond kMaxViolations

  bool Valid() const { return headerRead && violations.empty(); }
  const OrxStream* StreamByNumber(uint16_t number) const;
};

// Violations beyond this many are counted, not kept (a hostile file could have millions).
constexpr size_t kMaxViolations = 1000;

OrxFile ReadOrxFile(const OrxByteSource& source);
