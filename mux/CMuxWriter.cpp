/*
 * Writes the file front to back from position_, then goes back once to fill in the head. While
 * packets pass through, the members that describe the file (data size, packet count, stream
 * statistics, index entries) grow along with them, and Finish turns those totals into final
 * values. The same code emits the head both times, so the rewrite covers exactly the bytes first
 * written, provided no stream is added after WriteHead. Nothing here takes a lock, so calls must
 * not overlap.
 */
#include "mux/CMuxWriter.h"

#include <algorithm>
#include <new>

namespace {

// d.words is one array whose meaning depends on the kind; a kind other than video is read as
// audio. Casts to uint16_t keep the low 16 bits, so a format tag word of -2 or 65534 gives 65534.
MuxStreamRecord RecordFromDesc(uint16_t number, const MuxStreamDesc& d) {
  MuxStreamRecord r;
  r.stream = number;
  r.kind = uint16_t(d.kind);
  r.formatCode = uint8_t(d.formatCode);
  r.majorType = d.majorType;
  r.subtype = d.subtype;
  r.codecName = d.codecName;
  const auto& w = d.words;
  if (d.kind == kMuxKindVideo) {
    r.bitRate = uint32_t(w[kMuxVideoBitRate]);
    r.video.width = w[kMuxVideoWidth];
    r.video.height = w[kMuxVideoHeight];
    r.video.aspectX = w[kMuxVideoAspectX];
    r.video.aspectY = w[kMuxVideoAspectY];
    r.video.bitCount = w[kMuxVideoBitCount];
    r.video.interlaceFlags = w[kMuxVideoInterlaceFlags];
    r.video.compression = w[kMuxVideoCompression];
    r.video.imageSize = w[kMuxVideoImageSize];
    r.video.frameDuration = w[kMuxVideoFrameDuration];
    r.video.mpeg2Flags = w[kMuxVideoMpeg2Flags];
    r.video.mpeg2Level = w[kMuxVideoMpeg2Level];
    r.video.mpeg2Profile = w[kMuxVideoMpeg2Profile];
  } else {
    r.bitRate = uint32_t(w[kMuxAudioBitRate]);
    r.audio.formatTag = uint16_t(w[kMuxAudioFormatTag]);
    r.audio.samplesPerSec = w[kMuxAudioSamplesPerSec];
    r.audio.channels = uint16_t(w[kMuxAudioChannels]);
    r.audio.bitsPerSample = uint16_t(w[kMuxAudioBitsPerSample]);
    r.audio.unitDuration = w[kMuxAudioUnitDuration];
  }
  r.privateData = d.privateData;  // may throw std::bad_alloc
  return r;
}

}  // namespace

CMuxWriter::CMuxWriter(CORXByteStream* out) : out_(out) {}

// The record is built in a local first, so a failed copy of the private data leaves streams_ as it
// was, and WriteHead neither counts the stream nor reserves room for it.
bool CMuxWriter::AddStream(uint16_t number, const MuxStreamDesc& desc) {
  try {
    MuxStreamStats stats;
    stats.record = RecordFromDesc(number, desc);
    streams_.push_back(std::move(stats));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CMuxWriter::Append(const uint8_t* data, size_t length) {
  out_->WriteAt(position_, int32_t(length), data);
  position_ += length;
}

void CMuxWriter::Rewrite(uint64_t offset, const uint8_t* data, size_t length) {
  out_->WriteAt(offset, int32_t(length), data);
}

// The pointer goes into streams_ and holds only until the next AddStream, which may move the
// elements. Null means the stream has no record.
MuxStreamStats* CMuxWriter::StatsOf(uint32_t streamNumber) {
  for (auto& s : streams_)
    if (s.record.stream == streamNumber) return &s;
  return nullptr;
}

// Append mode moves position_, while rewrite mode counts its own offset from 0 and leaves
// position_ alone. Both hit the same bytes only if the append began at position 0.
void CMuxWriter::WriteHeadRegion(bool append) {
  uint64_t offset = 0;
  auto put = [&](const uint8_t* data, size_t length) {
    if (append)
      Append(data, length);
    else
      Rewrite(offset, data, length);
    offset += length;
  };
  header_.chunk.flags = uint8_t(headerFlags_);
  const auto head = header_.Serialize();
  put(head.data(), head.size());
  for (const auto& s : streams_) {
    const auto chunk = s.record.Serialize();
    put(chunk.data(), chunk.size());
  }
  const auto dataHead = data_.Serialize();
  put(dataHead.data(), dataHead.size());
}

void CMuxWriter::WriteHead() {
  header_.streamCount = uint32_t(streams_.size());
  header_.totalBitRate = 0;
  // Sums the sizes of everything ahead of the data head, so dataOffset is where that head lands.
  // Finish does not recompute it.
  header_.dataOffset = kMuxFileHeaderSize;
  for (const auto& s : streams_) {
    header_.totalBitRate += s.record.bitRate;
    header_.dataOffset += s.record.ChunkSize();
  }
  WriteHeadRegion(true);
}

void CMuxWriter::AddIndexEntry(const MuxIndexEntry& entry) {
  // With 2500 entries stored, the next goes to slot 500 of the third block; at 3000 the slot is 0
  // and a fourth block is added. The count rises last, so a failed allocation does not count an
  // entry that was never stored.
  const size_t slot = size_t(indexHead_.count % kIndexBlockEntries);
  if (slot == 0) indexBlocks_.push_back(std::make_unique<MuxIndexEntry[]>(kIndexBlockEntries));
  indexBlocks_.back()[slot] = entry;
  ++indexHead_.count;
}

void CMuxWriter::WritePacket(uint32_t streamNumber, const uint8_t* data, int32_t length, int64_t time, bool sync,
                             bool discontinuity) {
  // A negative length is written as an empty payload.
  const uint32_t payload = uint32_t(std::max(length, 0));
  MuxStreamStats* stats = StatsOf(streamNumber);
  MuxPacketHeader packet;
  // The stored size includes the header: 1000 payload bytes give 1016.
  packet.size = payload + kMuxPacketHeaderSize;
  packet.stream = stats ? uint16_t(streamNumber) : kMuxNoRecordStream;
  packet.flags = uint16_t((sync ? kMuxPacketSync : 0) | (discontinuity ? kMuxPacketDiscontinuity : 0));
  packet.time = time;
  // Must come before the appends and the count below: position_ is still the offset of this
  // packet's header and data_.count its number, starting at 0.
  if (stats && stats->record.kind == kMuxKindVideo && sync)
    AddIndexEntry({time, packet.stream, packet.flags, position_, data_.count});
  const auto head = packet.Serialize();
  Append(head.data(), head.size());
  Append(data, payload);
  ++data_.count;
  data_.chunk.size += kMuxPacketHeaderSize + payload;
  if (stats) stats->Account(time, payload);
}

void CMuxWriter::WriteIndex() {
  indexHead_.chunk.size = kMuxIndexHeadSize + kMuxIndexEntrySize * indexHead_.count;
  const auto head = indexHead_.Serialize();
  Append(head.data(), head.size());
  // Entries are gathered here so that the sink gets one write per piece instead of one per entry.
  uint8_t piece[kIndexWritePiece * kMuxIndexEntrySize];
  uint64_t left = indexHead_.count;
  for (const auto& block : indexBlocks_) {
    // Only the last block can be partly filled: 1050 entries give 1000, then 50. With no entries
    // there are no blocks and just the head is written.
    const size_t inBlock = size_t(std::min<uint64_t>(left, kIndexBlockEntries));
    for (size_t first = 0; first < inBlock; first += kIndexWritePiece) {
      const size_t n = std::min(kIndexWritePiece, inBlock - first);
      for (size_t i = 0; i < n; ++i) block[first + i].Serialize(piece + i * kMuxIndexEntrySize);
      Append(piece, n * kMuxIndexEntrySize);
    }
    left -= inBlock;
  }
}

void CMuxWriter::Finish() {
  header_.totalBitRate = 0;
  header_.duration = 0;
  for (auto& s : streams_) {
    // Has to run first, as the sums below read the bit rate and duration it settles.
    s.FinishRecord();
    header_.totalBitRate += s.record.bitRate;
    // (header denominator × duration × stream numerator) ÷ stream denominator ÷ header
    // numerator, unsigned and truncating.
    const uint64_t ms = uint64_t(header_.timeBaseDen) * uint64_t(s.record.duration) * s.record.timeBaseNum /
                        s.record.timeBaseDen / header_.timeBaseNum;
    // The longest stream sets the file's duration. With a header time base of 1/1000 and a stream
    // one of 1/10000000, a stream duration of 50000000 becomes 5000.
    header_.duration = std::max(header_.duration, ms);
  }
  header_.directory.flags = 0;
  // Taken before WriteIndex moves position_, so it points at the index head; the head region goes
  // last because it carries this offset.
  header_.directory.offset = position_;
  WriteIndex();
  WriteHeadRegion(false);
}
