#pragma once
// The byte layout of ORX files and the records the writer keeps for them.
//
// An ORX file is a sequence of chunks, each opened by the same 16-byte chunk header:
// the file header "ORX " at offset 0 (with a one-entry directory that points to the index),
// one "STRM" chunk per stream in ascending stream number, the "DAT " chunk with every
// packet, and, once the file is finished, the "INDX" chunk of the video key frames. All
// integers are big-endian; GUIDs keep the Windows in-memory layout (little-endian groups).
// Nothing is padded. The records below hold the field values; Serialize() produces the
// exact bytes.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/com/Guid.h"

// Sizes fixed by the format.
constexpr uint32_t kMuxChunkHeaderSize = 16;
constexpr uint32_t kMuxIndexEntrySize = 28;
constexpr uint32_t kMuxFileHeaderBaseSize = 58;    // without directory entries
constexpr uint32_t kMuxFileHeaderSize = 86;        // the writer always has one directory entry
constexpr uint32_t kMuxVideoStreamBaseSize = 157;  // without codec private data
constexpr uint32_t kMuxAudioStreamBaseSize = 123;
constexpr uint32_t kMuxDataHeadSize = 24;
constexpr uint32_t kMuxIndexHeadSize = 24;
constexpr uint32_t kMuxPacketHeaderSize = 16;

constexpr uint8_t kMuxChunkVersion = 2;  // "ORX ", "STRM", "DAT "
constexpr uint8_t kMuxIndexVersion = 0;  // "INDX"

constexpr uint16_t kMuxDirectoryStream = 0xFFFF;  // stream number of the directory entry
constexpr uint16_t kMuxNoRecordStream = 0xFFFE;   // packets of a stream without stream chunk
constexpr uint16_t kMuxDirectoryNoIndex = 4;      // directory flags of an unfinished file

constexpr uint16_t kMuxPacketSync = 1;
constexpr uint16_t kMuxPacketDiscontinuity = 2;

constexpr uint32_t kMuxStreamTimeBase = 10000000;  // 100 ns units
constexpr uint32_t kMuxHeaderTimeBase = 1000;      // milliseconds

enum MuxStreamKind : int32_t { kMuxKindNone = 0, kMuxKindVideo = 1, kMuxKindAudio = 2 };

// Which DirectShow format block the kind-specific fields were taken from.
enum MuxFormatCode : int32_t {
  kMuxFormatNone = 0,
  kMuxFormatVideoInfo = 1,
  kMuxFormatVideoInfo2 = 2,
  kMuxFormatMpeg1Video = 3,
  kMuxFormatMpeg2Video = 4,
  kMuxFormatWaveFormatEx = 6,
  kMuxFormatVorbis = 7,
};

using MuxTag = std::array<char, 4>;
constexpr MuxTag kMuxTagFile{'O', 'R', 'X', ' '};
constexpr MuxTag kMuxTagStream{'S', 'T', 'R', 'M'};
constexpr MuxTag kMuxTagData{'D', 'A', 'T', ' '};
constexpr MuxTag kMuxTagIndex{'I', 'N', 'D', 'X'};

// Writes a GUID in the Windows memory layout.
void PutGuid(uint8_t* p, const GUID& g);

struct MuxChunkHeader {
  MuxTag tag{};
  uint64_t size = 0;
  uint8_t version = 0;
  uint8_t flags = 0;

  void Serialize(uint8_t* out) const;  // 16 bytes
};

struct MuxIndexEntry {
  int64_t time = 0;
  uint16_t stream = 0;
  uint16_t flags = 0;
  uint64_t offset = 0;
  uint64_t packet = 0;

  void Serialize(uint8_t* out) const;  // 28 bytes
};

// The "ORX " chunk with its single directory entry.
struct MuxFileHeader {
  MuxChunkHeader chunk{kMuxTagFile, kMuxFileHeaderSize, kMuxChunkVersion, 0};
  uint32_t totalBitRate = 0;
  uint32_t timeBaseNum = 1;
  uint32_t timeBaseDen = kMuxHeaderTimeBase;
  uint64_t reserved = 0;
  uint64_t duration = 0;
  uint32_t streamCount = 0;
  uint64_t dataOffset = 0;
  uint16_t directoryCount = 1;
  MuxIndexEntry directory{0, kMuxDirectoryStream, kMuxDirectoryNoIndex, 0, 0};

  std::array<uint8_t, kMuxFileHeaderSize> Serialize() const;
};

struct MuxVideoFields {
  int32_t width = 0;
  int32_t height = 0;
  int32_t aspectX = 0;
  int32_t aspectY = 0;
  int32_t bitCount = 0;
  int32_t interlaceFlags = 0;
  int32_t compression = 0;
  int32_t imageSize = 0;
  int32_t frameDuration = 0;
  int32_t mpeg2Flags = 0;
  int32_t mpeg2Level = 0;
  int32_t mpeg2Profile = 0;
};

struct MuxAudioFields {
  uint16_t formatTag = 0;
  int32_t samplesPerSec = 0;
  uint16_t channels = 0;
  uint16_t bitsPerSample = 0;
  int32_t unitDuration = 0;
};

// The "STRM" chunk of one stream.
struct MuxStreamRecord {
  uint16_t stream = 0;
  uint16_t kind = 0;
  uint32_t bitRate = 0;
  uint32_t timeBaseNum = 1;
  uint32_t timeBaseDen = kMuxStreamTimeBase;
  int64_t duration = 0;
  uint8_t formatCode = 0;
  GUID majorType{};
  GUID subtype{};
  std::array<char, 32> codecName{};
  MuxVideoFields video;
  MuxAudioFields audio;
  std::vector<uint8_t> privateData;

  uint64_t ChunkSize() const;
  // The unit of the last packet when the duration is computed: frame or sample length.
  int64_t UnitDuration() const;
  std::vector<uint8_t> Serialize() const;
};

// The 24-byte head of the "DAT " and "INDX" chunks: chunk header and a count.
struct MuxCountedHead {
  MuxChunkHeader chunk;
  uint64_t count = 0;

  std::array<uint8_t, 24> Serialize() const;
};

struct MuxPacketHeader {
  uint32_t size = 0;  // payload + 16
  uint16_t stream = 0;
  uint16_t flags = 0;
  int64_t time = 0;

  std::array<uint8_t, kMuxPacketHeaderSize> Serialize() const;
};
