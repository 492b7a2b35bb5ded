/*
 * Walks an ORX file once from front to back, filling an OrxFile and noting each broken rule in it
 * as it goes. Parser::Run fixes the order: the file header gives the stream count and directory
 * entry, the stream chunks give the table that packets are matched against, and the packets give
 * the totals and offsets that the index, durations and rates are checked against at the end. Each
 * step reads what earlier steps left in the shared result f_, so they can't be reordered. A failed
 * check usually just adds a violation; only damage that hides where the next structure starts
 * stops a step.
 */
#include "tools/orxinfo/OrxReader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mux/BigEndian.h"

namespace {

// Sizes in bytes, each including the 16-byte chunk header where there is one. The file header is
// its 58 fixed bytes plus one 28-byte directory entry, 86 in all. The video and audio bases are
// the stream chunk sizes before private data, and the counted head is a chunk header plus a 64-bit
// count.
constexpr uint64_t kChunkHeader = 16;
constexpr uint64_t kFileHeaderBase = 58;
constexpr uint64_t kIndexEntry = 28;
constexpr uint64_t kFileHeader = 86;
constexpr uint64_t kVideoBase = 157;
constexpr uint64_t kAudioBase = 123;
constexpr uint64_t kCountedHead = 24;
constexpr uint64_t kPacketHeader = 16;
constexpr uint16_t kDirectoryStream = 0xFFFF;
// Packets with this number are accepted without a stream chunk; they count as packets but belong
// to no stream's totals.
constexpr uint16_t kNoRecordStream = 0xFFFE;

// Unprintable bytes become '?', so a tag taken from a damaged file can't put control characters
// into a message.
std::string TagText(const uint8_t* t) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += (t[i] >= 0x20 && t[i] < 0x7F) ? char(t[i]) : '?';
  return s;
}

struct ChunkHeader {
  uint8_t tag[4];
  uint64_t size;
  uint8_t version;
  uint8_t flags;
  uint8_t pad[2];
};

// Decodes 28 bytes: time (8), stream (2), flags (2), offset (8) and packet number (8). The
// header's directory entry and the index entries share this layout. The caller must supply all 28
// bytes.
OrxIndexEntry ParseEntry(const uint8_t* p) {
  return {int64_t(GetBE64(p)), GetBE16(p + 8), GetBE16(p + 10), GetBE64(p + 12), GetBE64(p + 20)};
}

// Serves for a single Run, which moves the result out of f_. The source is held by reference and
// must outlive the parser.
class Parser {
 public:
  explicit Parser(const OrxByteSource& source) : src_(source) { f_.fileSize = source.Size(); }

  OrxFile Run() {
    if (!ReadFileHeader()) return std::move(f_);
    const uint64_t dataAt = ReadStreams();
    // A wrong data offset is only reported. Parsing goes on from where the stream chunks really
    // ended, so one bad header field doesn't hide the packets.
    if (f_.dataOffset != dataAt)
      Fail(48, "data offset %llu, but the stream chunks end at %llu", ULL(f_.dataOffset), ULL(dataAt));
    // The later checks need the finished flag and the packet list, which ReadDataChunk sets, so
    // they are skipped when there is no usable data chunk.
    if (ReadDataChunk(dataAt)) {
      CheckDirectory();
      if (f_.finished) ReadIndex();
      CheckDurationsAndRates();
    }
    return std::move(f_);
  }

 private:
  // These casts make 64-bit arguments match %llu and %lld on platforms where the fixed-width types
  // are plain long.
  static unsigned long long ULL(uint64_t v) { return (unsigned long long)v; }
  static long long LL(int64_t v) { return (long long)v; }

  // The attribute lets the compiler check the arguments against the format; it counts the implicit
  // this as argument 1, hence 3 and 4. Messages longer than 511 characters are cut.
  void Fail(uint64_t offset, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    if (f_.violations.size() >= kMaxViolations) {
      ++f_.droppedViolations;
      return;
    }
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    f_.violations.push_back({offset, buf});
  }

  bool ReadChunkHeader(uint64_t at, ChunkHeader& h) {
    uint8_t b[kChunkHeader];
    if (!src_.ReadAt(at, b, sizeof b)) return false;
    std::memcpy(h.tag, b, 4);
    h.size = GetBE64(b + 4);
    h.version = b[12];
    h.flags = b[13];
    h.pad[0] = b[14];
    h.pad[1] = b[15];
    return true;
  }

  // Tag, version, padding, and flags (except in the file header); answers the tag match.
  bool CheckChunk(uint64_t at, const ChunkHeader& h, const char* tag, uint8_t version, bool flagsFree) {
    // Only a wrong tag makes the answer false, because then the bytes can't be read as this chunk
    // at all. A wrong version, flag or padding byte is reported and the chunk is still parsed.
    if (std::memcmp(h.tag, tag, 4) != 0) {
      Fail(at, "expected chunk \"%s\", found \"%s\"", tag, TagText(h.tag).c_str());
      return false;
    }
    if (h.version != version) Fail(at + 12, "chunk \"%s\" has version %u, expected %u", tag, h.version, version);
    if (!flagsFree && h.flags != 0) Fail(at + 13, "chunk \"%s\" has flags %u, expected 0", tag, h.flags);
    if (h.pad[0] != 0 || h.pad[1] != 0) Fail(at + 14, "chunk \"%s\" has non-zero bytes 14-15", tag);
    return true;
  }

  bool ReadFileHeader() {
    ChunkHeader h;
    if (!ReadChunkHeader(0, h)) {
      Fail(0, "file of %llu bytes is too short for the file header", ULL(f_.fileSize));
      return false;
    }
    if (!CheckChunk(0, h, "ORX ", 2, true)) return false;
    uint8_t b[kFileHeader];
    if (!src_.ReadAt(0, b, sizeof b)) {
      Fail(0, "file of %llu bytes is too short for the 86-byte file header", ULL(f_.fileSize));
      return false;
    }
    // Set only after all 86 bytes were read, so a shorter file with the right tag still counts as
    // having no header.
    f_.headerRead = true;
    f_.headerFlags = h.flags;
    f_.totalBitRate = GetBE32(b + 16);
    const uint32_t num = GetBE32(b + 20), den = GetBE32(b + 24);
    if (num != 1 || den != 1000) Fail(20, "file header time base %u/%u, expected 1/1000", num, den);
    if (GetBE64(b + 28) != 0) Fail(28, "reserved field is not 0");
    f_.duration = GetBE64(b + 36);
    f_.streamCount = GetBE32(b + 44);
    f_.dataOffset = GetBE64(b + 48);
    const uint16_t entries = GetBE16(b + 56);
    if (entries != 1) Fail(56, "%u directory entries, expected 1", entries);
    // Two separate checks: a header with 2 entries and size 114 (58 + 2 * 28) agrees with itself
    // and passes this one, but fails the next. Only the first entry is parsed in either case.
    if (h.size != kFileHeaderBase + kIndexEntry * entries)
      Fail(4, "file header size %llu does not match its %u directory entries", ULL(h.size), entries);
    if (h.size != kFileHeader) Fail(4, "file header size %llu, expected 86", ULL(h.size));
    f_.directory = ParseEntry(b + 58);
    return true;
  }

  uint64_t ReadStreams() {
    uint64_t at = kFileHeader;
    for (uint32_t i = 0; i < f_.streamCount; ++i) {
      ChunkHeader h;
      if (!ReadChunkHeader(at, h)) {
        Fail(at, "stream chunk %u of %u is missing (end of file)", i + 1, f_.streamCount);
        break;
      }
      if (!CheckChunk(at, h, "STRM", 2, false)) break;
      // The audio base is the smaller of the two, so this is the least size any stream chunk can
      // have; ReadStream checks the exact size once it knows the kind. The minimum also guarantees
      // that the walk moves forward.
      if (h.size < kAudioBase || !src_.Contains(at, h.size)) {
        Fail(at + 4, "stream chunk size %llu is impossible here", ULL(h.size));
        break;
      }
      ReadStream(at, h.size);
      at += h.size;
    }
    return at;
  }

  void ReadStream(uint64_t at, uint64_t size) {
    // Zero-filled because an audio chunk may be shorter than the 157 bytes of a video one; fields
    // past its end then read as 0 instead of leftover stack data.
    uint8_t b[kVideoBase] = {};
    src_.ReadAt(at, b, size_t(std::min<uint64_t>(size, kVideoBase)));
    OrxStream s;
    s.chunkOffset = at;
    s.chunkSize = size;
    s.number = GetBE16(b + 16);
    s.kind = GetBE16(b + 18);
    s.bitRate = GetBE32(b + 20);
    s.timeBaseNum = GetBE32(b + 24);
    s.timeBaseDen = GetBE32(b + 28);
    s.duration = int64_t(GetBE64(b + 32));
    s.formatCode = b[40];
    std::memcpy(s.majorType.data(), b + 41, 16);
    std::memcpy(s.subtype.data(), b + 57, 16);
    std::memcpy(s.codecName.data(), b + 73, 32);
    // Equal numbers are reported too. The stream is kept all the same, but lookups by number
    // return the first match, so packets would be credited to the earlier one.
    if (!f_.streams.empty() && s.number <= f_.streams.back().number)
      Fail(at + 16, "stream number %u does not ascend", s.number);
    if (s.number == kNoRecordStream || s.number == kDirectoryStream)
      Fail(at + 16, "stream number 0x%04X is reserved", s.number);
    if (s.timeBaseNum != 1 || s.timeBaseDen != 10000000)
      Fail(at + 24, "stream time base %u/%u, expected 1/10000000", s.timeBaseNum, s.timeBaseDen);
    uint64_t base = 0;
    uint32_t privateLength = 0;
    if (s.kind == 1) {
      base = kVideoBase;
      for (int i = 0; i < 12; ++i) s.video[i] = GetBE32(b + 105 + 4 * i);
      privateLength = GetBE32(b + 153);
      if (s.formatCode > 4) Fail(at + 40, "format code %u is not a video format", s.formatCode);
    } else if (s.kind == 2) {
      base = kAudioBase;
      s.formatTag = GetBE16(b + 105);
      s.samplesPerSec = GetBE32(b + 107);
      s.channels = GetBE16(b + 111);
      s.bitsPerSample = GetBE16(b + 113);
      s.unitDuration = GetBE32(b + 115);
      privateLength = GetBE32(b + 119);
      if (s.formatCode != 0 && s.formatCode != 6 && s.formatCode != 7)
        Fail(at + 40, "format code %u is not an audio format", s.formatCode);
    } else {
      Fail(at + 18, "stream kind %u is neither video (1) nor audio (2)", s.kind);
    }
    // An unknown kind leaves base at 0: its layout is unknown, so neither size nor private data
    // can be judged. The stream is still stored, so its packets find an owner.
    if (base != 0) {
      // An audio chunk with 2 bytes of private data must be 123 + 2 = 125 bytes. On a mismatch the
      // bytes actually present in the chunk are kept, not the declared length.
      if (size < base || size - base != privateLength)
        Fail(at + 4, "stream chunk size %llu, expected %llu + %u bytes of private data", ULL(size), ULL(base),
             privateLength);
      if (size > base) {
        s.privateData.resize(size_t(size - base));
        src_.ReadAt(at + base, s.privateData.data(), s.privateData.size());
      }
    }
    f_.streams.push_back(std::move(s));
  }

  bool ReadDataChunk(uint64_t at) {
    ChunkHeader h;
    if (!ReadChunkHeader(at, h)) {
      Fail(at, "the data chunk is missing (end of file)");
      return false;
    }
    if (!CheckChunk(at, h, "DAT ", 2, false)) return false;
    uint8_t count[8];
    if (!src_.ReadAt(at + 16, count, 8)) {
      Fail(at, "the data chunk head is cut off by the end of file");
      return false;
    }
    f_.dataChunkOffset = at;
    f_.dataChunkSize = h.size;
    f_.dataPacketCount = GetBE64(count);
    // The directory offset alone decides this: nonzero means that an index was written.
    // CheckDirectory later tests whether the directory flags agree.
    f_.finished = f_.directory.offset != 0;
    uint64_t end;
    if (f_.finished) {
      if (h.size < kCountedHead || !src_.Contains(at, h.size)) {
        Fail(at + 4, "data chunk size %llu runs past the end of the file", ULL(h.size));
        end = f_.fileSize;
      } else {
        end = at + h.size;
      }
    } else {
      if (h.size != kCountedHead)
        Fail(at + 4, "unfinished file: data chunk size %llu, expected the provisional 24", ULL(h.size));
      if (f_.dataPacketCount != 0)
        Fail(at + 16, "unfinished file: packet count %llu, expected the provisional 0", ULL(f_.dataPacketCount));
      // The provisional size says nothing about how far writing got, so packets are followed to
      // the end of the file.
      end = f_.fileSize;
    }
    WalkPackets(at + kCountedHead, end);
    if (f_.finished) {
      if (f_.packets.size() != f_.dataPacketCount)
        Fail(at + 16, "packet count %llu, but the chunk holds %zu packets", ULL(f_.dataPacketCount), f_.packets.size());
      // Adds up the packet sizes found, headers included: packets of 116 and 66 bytes need a chunk
      // of 24 + 116 + 66 = 206. If the walk stopped early, the sum falls short and this reports it
      // as well.
      uint64_t sum = kCountedHead;
      for (const auto& p : f_.packets) sum += p.size;
      if (sum != h.size) Fail(at + 4, "data chunk size %llu, but 24 + its packets make %llu", ULL(h.size), ULL(sum));
    }
    return true;
  }

  // Needs the stream table complete. A packet whose size can't be right ends the walk, since the
  // next header can only be found through that size.
  void WalkPackets(uint64_t at, uint64_t end) {
    while (at < end) {
      uint8_t b[kPacketHeader];
      if (end - at < kPacketHeader || !src_.ReadAt(at, b, sizeof b)) {
        Fail(at, "packet header cut off: %llu bytes left in the data chunk", ULL(end - at));
        return;
      }
      OrxPacket p{at, GetBE32(b), GetBE16(b + 4), GetBE16(b + 6), int64_t(GetBE64(b + 8))};
      // A smaller size would make PayloadSize wrap around, and a size of 0 would keep the loop on
      // the same packet forever.
      if (p.size < kPacketHeader) {
        Fail(at, "packet size %u is smaller than its 16-byte header", p.size);
        return;
      }
      // Compares with the bytes left instead of computing at + size, so the test itself can't
      // overflow.
      if (p.size > end - at) {
        Fail(at, "packet of %u bytes runs past the end of the data chunk", p.size);
        return;
      }
      if (p.flags & ~3u)
        Fail(at + 6, "packet flags 0x%04X use bits other than sync (1) and discontinuity (2)", p.flags);
      OrxStream* s = Stream(p.stream);
      if (s)
        Account(*s, p);
      else if (p.stream != kNoRecordStream)
        Fail(at + 4, "packet of stream %u, which has no stream chunk", p.stream);
      // Packets without a stream are kept too, because the packet count and the packet numbers in
      // the index cover every packet in the chunk.
      f_.packets.push_back(p);
      at += p.size;
    }
  }

  // Gives write access for Account. The pointer stays valid because no stream is added once
  // packets are being walked.
  OrxStream* Stream(uint16_t number) {
    for (auto& s : f_.streams)
      if (s.number == number) return &s;
    return nullptr;
  }

  // First and last mean file order, not the smallest and largest time; the duration check relies
  // on the same meaning.
  static void Account(OrxStream& s, const OrxPacket& p) {
    if (s.packets == 0) s.firstTime = p.time;
    s.lastTime = p.time;
    ++s.packets;
    s.payloadBytes += p.PayloadSize();
    if (p.flags & 1) ++s.syncPackets;
  }

  void CheckDirectory() {
    // The offsets reported here are the entry's start at 58 plus the field's place in it: stream
    // at 66, flags at 68, offset at 70, packet at 78.
    const OrxIndexEntry& d = f_.directory;
    if (d.time != 0) Fail(58, "directory entry time %lld, expected 0", LL(d.time));
    if (d.stream != kDirectoryStream) Fail(66, "directory entry stream number 0x%04X, expected 0xFFFF", d.stream);
    if (d.packet != 0) Fail(78, "directory entry packet number %llu, expected 0", ULL(d.packet));
    const uint16_t expectedFlags = f_.finished ? 0 : 4;
    if (d.flags != expectedFlags)
      Fail(68, "directory entry flags %u, expected %u for %s file", d.flags, expectedFlags,
           f_.finished ? "a finished" : "an unfinished");
  }

  // Rebuilds the index from the packets: one entry for each video packet with the sync flag, in
  // file order, with its flags copied whole. With a video key frame, an audio packet and another
  // key frame, the entries carry packet numbers 0 and 2, since the audio packet counts as well.
  std::vector<OrxIndexEntry> ExpectedIndex() const {
    std::vector<OrxIndexEntry> expected;
    for (size_t i = 0; i < f_.packets.size(); ++i) {
      const OrxPacket& p = f_.packets[i];
      const OrxStream* s = f_.StreamByNumber(p.stream);
      if (s && s->kind == 1 && (p.flags & 1)) expected.push_back({p.time, p.stream, p.flags, p.offset, i});
    }
    return expected;
  }

  void ReadIndex() {
    const uint64_t at = f_.directory.offset;
    const uint64_t dataEnd = f_.dataChunkOffset + f_.dataChunkSize;
    // The index is still looked for where the directory points, even if that isn't the end of the
    // data chunk.
    if (at != dataEnd)
      Fail(70, "directory entry points to %llu, but the data chunk ends at %llu", ULL(at), ULL(dataEnd));
    f_.indexOffset = at;
    ChunkHeader h;
    if (!ReadChunkHeader(at, h)) {
      if (at >= f_.fileSize)
        Fail(70, "directory entry points to %llu, past the end of the file", ULL(at));
      else
        Fail(at, "the index chunk is cut off by the end of file");
      return;
    }
    if (!CheckChunk(at, h, "INDX", 0, false)) return;
    uint8_t b[8];
    if (!src_.ReadAt(at + 16, b, 8)) {
      Fail(at, "the index chunk head is cut off by the end of file");
      return;
    }
    const uint64_t count = GetBE64(b);
    // The number of whole entries that fit before the end of the file: 100 bytes after the head
    // leave room for 3, with 16 over. It caps how much is read, whatever count the file claims.
    const uint64_t room = (f_.fileSize - std::min(f_.fileSize, at + kCountedHead)) / kIndexEntry;
    // The room test comes first so that the multiplication can't wrap for a huge count. Three
    // entries need 24 + 3 * 28 = 108 bytes.
    if (count > room || h.size != kCountedHead + kIndexEntry * count)
      Fail(at + 4, "index chunk size %llu does not fit %llu entries", ULL(h.size), ULL(count));
    const uint64_t readable = std::min(count, room);
    uint8_t e[kIndexEntry];
    for (uint64_t i = 0; i < readable; ++i) {
      src_.ReadAt(at + kCountedHead + i * kIndexEntry, e, sizeof e);
      f_.index.push_back(ParseEntry(e));
    }
    CompareIndex(at);
    const uint64_t end = at + kCountedHead + readable * kIndexEntry;
    if (end < f_.fileSize) Fail(end, "%llu bytes follow the index chunk", ULL(f_.fileSize - end));
  }

  // Compares entries by position, so one missing from the middle shifts the rest and each shifted
  // entry is reported too.
  void CompareIndex(uint64_t at) {
    const std::vector<OrxIndexEntry> expected = ExpectedIndex();
    if (f_.index.size() != expected.size())
      Fail(at + 16, "index has %zu entries, but the data chunk has %zu video key frames", f_.index.size(),
           expected.size());
    const size_t n = std::min(f_.index.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
      const OrxIndexEntry& got = f_.index[i];
      const OrxIndexEntry& want = expected[i];
      if (got == want) continue;
      Fail(at + kCountedHead + i * kIndexEntry,
           "index entry %zu is (time %lld, stream %u, flags %u, offset %llu, packet %llu), "
           "expected (time %lld, stream %u, flags %u, offset %llu, packet %llu)",
           i, LL(got.time), got.stream, got.flags, ULL(got.offset), ULL(got.packet), LL(want.time), want.stream,
           want.flags, ULL(want.offset), ULL(want.packet));
    }
  }

  void CheckDurationsAndRates() {
    uint32_t totalRate = 0;
    uint64_t headerDuration = 0;
    for (const auto& s : f_.streams) {
      totalRate += s.bitRate;
      int64_t expected = 0;
      if (f_.finished) {
        // Last time minus first time plus one unit, so the final packet's own length counts: times
        // 0 to 9,600,000 with a unit of 400,000 give 10,000,000, or 1000 ms in the header. The
        // unsigned arithmetic avoids undefined signed overflow on extreme times. An unfinished
        // file expects 0 instead.
        expected = int64_t(uint64_t(s.lastTime) - uint64_t(s.firstTime) + uint64_t(s.UnitDuration()));
        // The header duration is that of the longest stream. A time base with denominator 0 was
        // already reported and must not reach the division.
        if (s.timeBaseDen != 0)
          headerDuration = std::max(headerDuration, 1000 * uint64_t(expected) * s.timeBaseNum / s.timeBaseDen);
      }
      if (s.duration != expected)
        Fail(s.chunkOffset + 32, "stream %u duration %lld, expected %lld", s.number, LL(s.duration), LL(expected));
    }
    if (f_.duration != headerDuration)
      Fail(36, "header duration %llu ms, expected %llu ms", ULL(f_.duration), ULL(headerDuration));
    if (f_.totalBitRate != totalRate)
      Fail(16, "total bit rate %u, but the streams sum to %u", f_.totalBitRate, totalRate);
  }

  const OrxByteSource& src_;
  OrxFile f_;
};

}  // namespace

std::string OrxStream::Name() const {
  // The length is bounded because a name that fills all 32 bytes has no terminating zero.
  return std::string(codecName.data(), strnlen(codecName.data(), codecName.size()));
}

const OrxStream* OrxFile::StreamByNumber(uint16_t number) const {
  for (const auto& s : streams)
    if (s.number == number) return &s;
  return nullptr;
}

// Never signals failure by its return: a file that can't be parsed comes back with headerRead
// false and a violation saying why. The source is needed only during the call.
OrxFile ReadOrxFile(const OrxByteSource& source) { return Parser(source).Run(); }
