/*
 * Turns a parsed OrxFile into text, working only from the fields the parser filled in.
 * PrintOrxFile writes the file line, then, if the header was read, the header, a block for each
 * stream, the data chunk and, for a finished file, the index. It ends by calling
 * PrintOrxViolations, which can also be called alone when only the verdict is wanted. Nothing is
 * kept between calls.
 */
#include "tools/orxinfo/OrxPrinter.h"

#include <cinttypes>

// The first three groups are stored little-endian, so their bytes print in reverse: stored 01 02
// 03 04 05 06 07 08 becomes 04030201-0605-0807. The last eight bytes keep their order. The text is
// 38 characters long, so 40 bytes hold it with its terminating zero.
std::string OrxGuidText(const std::array<uint8_t, 16>& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return buf;
}

namespace {

// A FOURCC stored as a big-endian number: its characters in memory order, or hex.
std::string FourCcText(uint32_t v) {
  std::string s;
  // The lowest byte comes first, so 0x34363248 prints as 'H264'. A single byte outside printable
  // ASCII turns the whole value into hex: 0 prints as 0x00000000.
  for (int i = 0; i < 4; ++i) {
    const char c = char(v >> (8 * i));
    if (c < 0x20 || c > 0x7E)
      return "0x" + [&] {
        char b[9];
        std::snprintf(b, sizeof b, "%08X", v);
        return std::string(b);
      }();
    s += c;
  }
  return "'" + s + "'";
}

// Stream, packet and index times count 100 ns units, 10,000,000 to the second. The duration in the
// file header is in milliseconds and must not be passed here.
double Seconds(int64_t t) { return double(t) / 1e7; }

void PrintStream(std::FILE* out, const OrxStream& s) {
  const char* kind = s.kind == 1 ? "video" : s.kind == 2 ? "audio" : "unknown";
  std::fprintf(out, "Stream %u: %s, codec \"%s\", chunk at %" PRIu64 " (%" PRIu64 " bytes)\n", s.number, kind,
               s.Name().c_str(), s.chunkOffset, s.chunkSize);
  std::fprintf(out, "  major type %s, subtype %s, format code %u\n", OrxGuidText(s.majorType).c_str(),
               OrxGuidText(s.subtype).c_str(), s.formatCode);
  std::fprintf(out, "  bit rate %u bit/s, duration %" PRId64 " (%.3f s), time base %u/%u\n", s.bitRate, s.duration,
               Seconds(s.duration), s.timeBaseNum, s.timeBaseDen);
  if (s.kind == 1) {
    const auto& v = s.video;
    // The height is shown as a signed number, so a stored 0xFFFFFFB8 reads as -72 instead of a
    // value above four billion.
    std::fprintf(out,
                 "  %ux%d, aspect %u:%u, %u bits per pixel, interlace 0x%X, compression %s, image size %u\n"
                 "  frame duration %u, MPEG-2 flags %u level %u profile %u\n",
                 v[0], int32_t(v[1]), v[2], v[3], v[4], v[5], FourCcText(v[6]).c_str(), v[7], v[8], v[9], v[10], v[11]);
  } else if (s.kind == 2) {
    std::fprintf(out, "  format tag 0x%04X, %u Hz, %u channels, %u bits, unit duration %u\n", s.formatTag,
                 s.samplesPerSec, s.channels, s.bitsPerSample, s.unitDuration);
  }
  std::fprintf(out, "  private data %zu bytes\n", s.privateData.size());
  std::fprintf(out, "  packets %" PRIu64 ", sync points %" PRIu64 ", payload %" PRIu64 " bytes", s.packets,
               s.syncPackets, s.payloadBytes);
  // Without packets both times still hold their initial zeros, which would look like a real range.
  if (s.packets) std::fprintf(out, ", times %.3f s .. %.3f s", Seconds(s.firstTime), Seconds(s.lastTime));
  std::fprintf(out, "\n");
}

}  // namespace

void PrintOrxFile(std::FILE* out, const std::string& path, const OrxFile& f) {
  std::fprintf(out, "File %s: %" PRIu64 " bytes, %s\n", path.c_str(), f.fileSize,
               !f.headerRead ? "not an ORX file"
               : f.finished  ? "finished"
                             : "unfinished (no index)");
  // When the header was not read, the fields below hold only defaults, so the report goes straight
  // to the violations.
  if (f.headerRead) {
    const auto& d = f.directory;
    std::fprintf(out,
                 "Header: flags 0x%02X, total bit rate %u bit/s, duration %" PRIu64
                 " ms, %u streams, "
                 "data offset %" PRIu64
                 "\n"
                 "  directory: time %" PRId64 ", stream 0x%04X, flags %u, offset %" PRIu64 ", packet %" PRIu64 "\n",
                 f.headerFlags, f.totalBitRate, f.duration, f.streamCount, f.dataOffset, d.time, d.stream, d.flags,
                 d.offset, d.packet);
    for (const auto& s : f.streams) PrintStream(out, s);
    std::fprintf(out, "Data: chunk at %" PRIu64 ", size %" PRIu64 ", packet count %" PRIu64 ", %zu packets read\n",
                 f.dataChunkOffset, f.dataChunkSize, f.dataPacketCount, f.packets.size());
    if (f.finished) {
      std::fprintf(out, "Index: chunk at %" PRIu64 ", %zu entries\n", f.indexOffset, f.index.size());
      for (size_t i = 0; i < f.index.size(); ++i) {
        const auto& e = f.index[i];
        std::fprintf(out, "  #%zu time %" PRId64 " (%.3f s) stream %u flags %u offset %" PRIu64 " packet %" PRIu64 "\n",
                     i, e.time, Seconds(e.time), e.stream, e.flags, e.offset, e.packet);
      }
    }
  }
  PrintOrxViolations(out, path, f);
}

void PrintOrxViolations(std::FILE* out, const std::string& path, const OrxFile& f) {
  if (f.Valid()) {
    std::fprintf(out, "%s: every invariant holds%s\n", path.c_str(),
                 f.finished ? "" : " (an unfinished file: writing stopped before the index)");
    return;
  }
  // The total includes violations that were counted but not kept: 1000 kept and 5 dropped print as
  // 1005, and the last line accounts for the 5.
  std::fprintf(out, "%s: %zu violation(s)\n", path.c_str(), f.violations.size() + size_t(f.droppedViolations));
  for (const auto& v : f.violations) std::fprintf(out, "  offset %" PRIu64 ": %s\n", v.offset, v.message.c_str());
  if (f.droppedViolations) std::fprintf(out, "  ... and %" PRIu64 " more\n", f.droppedViolations);
}
