#pragma once
// CMuxWriter: writes one ORX file through a CORXByteStream.
//
// The writing sequence:
//   1. WriteHead: the file header (provisional: durations 0, directory flags 4), one stream
//      chunk per stream in the order they were added, and the 24-byte "DAT " head with
//      size 24 and count 0.
//   2. WritePacket, once per packet in the order the interleaver chose: an index entry for
//      a key frame of a video stream, the 16-byte packet header, the payload; the "DAT "
//      size and count and the stream's statistics grow.
//   3. Finish: durations and missing bit rates from the statistics, the "INDX" chunk at
//      the write position, then the head region of step 1 rewritten in place with the
//      final values (same regions, same sizes).
// The write position advances by every requested length whatever the sink answers: a
// failed write never shifts the layout. A stream without a chunk (its record could not be
// allocated) still has its packets written, as stream number 0xFFFE, without statistics
// or index entries.
#include <cstdint>
#include <memory>
#include <vector>

#include "mux/CORXByteStream.h"
#include "mux/MuxFormat.h"
#include "mux/MuxStreamDesc.h"
#include "mux/MuxStreamStats.h"

class CMuxWriter {
 public:
  // Index entries are kept in blocks of this many (steady state allocates one block per
  // 1000 key frames) and written in pieces of at most kIndexWritePiece entries (2800 bytes).
  static constexpr size_t kIndexBlockEntries = 1000;
  static constexpr size_t kIndexWritePiece = 100;

  explicit CMuxWriter(CORXByteStream* out);  // not owned; must outlive the writer

  // Its low byte becomes the file header's flags byte.
  void SetHeaderFlags(int32_t value) { headerFlags_ = value; }
  // Builds the stream chunk of the stream with this number (streams are added in
  // ascending number). Answers false when memory ran out: the stream has no chunk.
  bool AddStream(uint16_t number, const MuxStreamDesc& desc);

  void WriteHead();
  void WritePacket(uint32_t streamNumber, const uint8_t* data, int32_t length, int64_t time, bool sync,
                   bool discontinuity);
  void Finish();

  uint64_t Position() const { return position_; }
  uint64_t PacketCount() const { return data_.count; }

 private:
  void Append(const uint8_t* data, size_t length);
  void Rewrite(uint64_t offset, const uint8_t* data, size_t length);
  void WriteHeadRegion(bool append);
  void AddIndexEntry(const MuxIndexEntry& entry);
  void WriteIndex();
  MuxStreamStats* StatsOf(uint32_t streamNumber);

  CORXByteStream* out_;
  uint64_t position_ = 0;
  int32_t headerFlags_ = 0;
  MuxFileHeader header_;
  std::vector<MuxStreamStats> streams_;
  MuxCountedHead data_{{kMuxTagData, kMuxDataHeadSize, kMuxChunkVersion, 0}, 0};
  MuxCountedHead indexHead_{{kMuxTagIndex, kMuxIndexHeadSize, kMuxIndexVersion, 0}, 0};
  std::vector<std::unique_ptr<MuxIndexEntry[]>> indexBlocks_;
};
