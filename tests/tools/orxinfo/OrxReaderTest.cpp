// The reader against corrupted files: each broken invariant is named, at its offset; a
// valid finished or unfinished file has none; random mutations never crash it.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "mux/BigEndian.h"
#include "tests/tools/orxinfo/OrxFixture.h"
#include "tools/orxinfo/OrxReader.h"

namespace {

// Takes the bytes as const, so a test can read the same vector twice and compare reported offsets
// with its size afterwards.
OrxFile Read(const std::vector<uint8_t>& b) { return ReadOrxFile(OrxMemorySource(b)); }

// Turns the violations into failure text, one "  @offset message" line each; a file with none
// gives an empty string.
std::string Describe(const OrxFile& f) {
  std::string s;
  for (const auto& v : f.violations) s += "  @" + std::to_string(v.offset) + " " + v.message + "\n";
  return s;
}

// One row of the corruption table: how to damage the fixture and what the reader must then report.
struct Corruption {
  const char* what;
  // Edits a copy of the finished bytes in place, or replaces it; the fixture argument supplies the
  // chunk offsets and the unfinished image.
  std::function<void(std::vector<uint8_t>&, const OrxFixture&)> apply;
  std::function<uint64_t(const OrxFixture&)> offset;  // where the violation must be named
  // Matched as a substring, so the reader's text may say more around it.
  const char* message;                                // part of its text
};

}  // namespace

// The baseline for the corruption tests: they prove something only if the untouched fixture reads
// without violations.
TEST(OrxReader, ValidFilesHaveNoViolations) {
  const OrxFixture f = MakeOrxFixture();
  const OrxFile finished = Read(f.bytes);
  EXPECT_TRUE(finished.Valid()) << Describe(finished);
  EXPECT_TRUE(finished.finished);
  // 8 video and 6 audio packets.
  EXPECT_EQ(finished.packets.size(), 14u);
  EXPECT_EQ(finished.index.size(), 3u);  // frames 0, 3, 6
  // Must stop the test on failure, because the next line indexes streams[0].
  ASSERT_EQ(finished.streams.size(), 2u);
  EXPECT_EQ(finished.streams[0].privateData, (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x42}));
  // The file as it stood while being written: provisional head, no index.
  const OrxFile unfinished = Read(f.unfinished);
  // A provisional head and a missing index are legal in this state, so they must not count as
  // violations; the packets are still all found.
  EXPECT_TRUE(unfinished.Valid()) << Describe(unfinished);
  EXPECT_FALSE(unfinished.finished);
  EXPECT_EQ(unfinished.packets.size(), 14u);
}

// Applies one corruption at a time and looks for a violation with both the expected offset and the
// expected text. The offset is often the start of the field, not the byte changed: flipping byte
// 19 must be reported at 16, where the total bit rate begins.
TEST(OrxReader, EachBrokenInvariantIsNamedAtItsOffset) {
  using F = const OrxFixture&;
  // For places in the file header, which are fixed numbers; the fixture is ignored. Places that
  // depend on the chunk layout use a lambda that reads the fixture instead.
  auto at = [](uint64_t o) { return [o](F) { return o; }; };
  const std::vector<Corruption> cases = {
      {"file tag", [](auto& b, F) { b[3] = 'Y'; }, at(0), "expected chunk \"ORX \""},
      {"header version", [](auto& b, F) { b[12] = 1; }, at(12), "version 1"},
      {"header padding", [](auto& b, F) { b[15] = 1; }, at(14), "bytes 14-15"},
      {"total bit rate", [](auto& b, F) { b[19] ^= 1; }, at(16), "total bit rate"},
      {"header time base", [](auto& b, F) { PutBE32(&b[24], 1001); }, at(20), "time base"},
      {"reserved", [](auto& b, F) { b[30] = 1; }, at(28), "reserved"},
      {"header duration", [](auto& b, F) { b[43] ^= 1; }, at(36), "header duration"},
      {"stream count", [](auto& b, F) { PutBE32(&b[44], 1); }, at(48), "data offset"},
      {"data offset", [](auto& b, F) { b[55] ^= 1; }, at(48), "data offset"},
      {"directory entry count", [](auto& b, F) { PutBE16(&b[56], 2); }, at(56), "directory entries"},
      {"directory stream", [](auto& b, F) { b[67] = 0; }, at(66), "0xFFFF"},
      {"directory flags of a finished file", [](auto& b, F) { b[69] = 4; }, at(68), "flags 4"},
      {"directory offset", [](auto& b, F) { b[77] ^= 4; }, at(70), "directory entry points"},
      {"stream chunk tag", [](auto& b, F f) { b[f.videoChunk] = 's'; }, [](F f) { return f.videoChunk; }, "\"STRM\""},
      {"stream chunk flags", [](auto& b, F f) { b[f.audioChunk + 13] = 1; }, [](F f) { return f.audioChunk + 13; },
       "flags 1"},
      {"private data length", [](auto& b, F f) { b[f.videoChunk + 156] = 5; }, [](F f) { return f.videoChunk + 4; },
       "private data"},
      {"stream kind", [](auto& b, F f) { b[f.audioChunk + 19] = 3; }, [](F f) { return f.audioChunk + 18; },
       "stream kind 3"},
      {"stream numbers", [](auto& b, F f) { b[f.audioChunk + 17] = 0; }, [](F f) { return f.audioChunk + 16; },
       "does not ascend"},
      {"stream time base", [](auto& b, F f) { b[f.videoChunk + 27] = 2; }, [](F f) { return f.videoChunk + 24; },
       "stream time base"},
      {"format code for the kind", [](auto& b, F f) { b[f.audioChunk + 40] = 1; },
       [](F f) { return f.audioChunk + 40; }, "not an audio format"},
      {"stream duration", [](auto& b, F f) { b[f.audioChunk + 39] ^= 1; }, [](F f) { return f.audioChunk + 32; },
       "stream 1 duration"},
      {"data chunk version", [](auto& b, F f) { b[f.dataChunk + 12] = 0; }, [](F f) { return f.dataChunk + 12; },
       "version 0"},
      {"packet count", [](auto& b, F f) { b[f.dataChunk + 23] ^= 1; }, [](F f) { return f.dataChunk + 16; },
       "packet count"},
      {"data chunk size", [](auto& b, F f) { b[f.dataChunk + 11] += 16; }, [](F f) { return f.dataChunk + 4; },
       "data chunk size"},
      {"packet smaller than its header", [](auto& b, F f) { PutBE32(&b[f.firstPacket], 15); },
       [](F f) { return f.firstPacket; }, "smaller than its 16-byte header"},
      {"packet past the data chunk", [](auto& b, F f) { PutBE32(&b[f.firstPacket], 0x7FFFFFFF); },
       [](F f) { return f.firstPacket; }, "runs past"},
      {"packet of an unknown stream", [](auto& b, F f) { b[f.firstPacket + 5] = 7; },
       [](F f) { return f.firstPacket + 4; }, "stream 7"},
      {"packet flags", [](auto& b, F f) { b[f.firstPacket + 7] |= 4; }, [](F f) { return f.firstPacket + 6; },
       "packet flags"},
      {"key frame without index entry", [](auto& b, F f) { b[f.firstPacket + 7] = 0; },
       [](F f) { return f.indexChunk + 16; }, "video key frames"},
      {"index entry offset", [](auto& b, F f) { b[f.indexChunk + 24 + 28 + 19] ^= 1; },
       [](F f) { return f.indexChunk + 24 + 28; }, "index entry 1"},
      {"index chunk version", [](auto& b, F f) { b[f.indexChunk + 12] = 2; }, [](F f) { return f.indexChunk + 12; },
       "version 2"},
      {"index chunk size", [](auto& b, F f) { b[f.indexChunk + 11] += 28; }, [](F f) { return f.indexChunk + 4; },
       "index chunk size"},
      {"bytes after the index", [](auto& b, F) { b.push_back(0); }, [](F f) { return f.bytes.size(); },
       "follow the index"},
      {"index cut off", [](auto& b, F) { b.resize(b.size() - 5); }, [](F f) { return f.indexChunk + 4; },
       "does not fit"},
      {"file cut in the data", [](auto& b, F f) { b.resize(f.firstPacket + 30); }, [](F f) { return f.dataChunk + 4; },
       "runs past the end"},
      {"file shorter than a header", [](auto& b, F) { b.resize(40); }, at(0), "too short"},
      {"unfinished file with a final data size",
       [](auto& b, F f) {
         // Cases start from the finished bytes, so this one swaps in the unfinished image first.
         // There the data chunk size still has its provisional value 24, and 25 is neither that
         // nor a finished size.
         b = f.unfinished;
         b[f.dataChunk + 11] = 25;
       },
       [](F f) { return f.dataChunk + 4; }, "provisional 24"},
      {"unfinished file with a truncated packet",
       [](auto& b, F f) {
         b = f.unfinished;
         // The cut falls in the last packet, which is video frame 7, as audio stops after six
         // packets. Its payload is 20 + 7 = 27 bytes behind a 16-byte header, so it starts 43
         // bytes before the place where the index would go.
         b.resize(b.size() - 3);
       },
       [](F f) { return f.indexChunk - 16 - 27; }, "runs past"},
  };
  const OrxFixture f = MakeOrxFixture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps corruptions from adding up.
    std::vector<uint8_t> b = f.bytes;
    c.apply(b, f);
    const OrxFile file = Read(b);
    EXPECT_FALSE(file.Valid());
    // Computed from the undamaged fixture, not from b: for a byte appended after the index, the
    // old file size is exactly where that byte sits.
    const uint64_t offset = c.offset(f);
    // One corruption may break several rules, so other violations are allowed beside the expected
    // one.
    bool named = false;
    for (const auto& v : file.violations)
      named = named || (v.offset == offset && v.message.find(c.message) != std::string::npos);
    EXPECT_TRUE(named) << "expected at " << offset << ": " << c.message << "\ngot:\n" << Describe(file);
  }
}

// Thousands of random mutations (bit flips, field overwrites with extreme values, cuts and
// insertions): the reader never crashes, never reports an offset outside the file it was
// given, and finds the same violations when it reads the same bytes again.
TEST(OrxReader, RandomMutationsAreHandledSafely) {
  const OrxFixture f = MakeOrxFixture();
  // The fixed seed lets a failing round be repeated with the same build.
  std::mt19937 rng(20261217);
  // Values at the edges of size checks: 15 and 16 lie on either side of the 16-byte packet header,
  // and the large ones sit at 32-bit and 64-bit limits, where adding an offset can overflow.
  const uint64_t extremes[] = {0, 1, 15, 16, 0x7FFFFFFF, 0xFFFFFFFF, 0x8000000000000000ull, ~0ull};
  int invalid = 0;
  constexpr int kRounds = 4000;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<uint8_t> b = f.bytes;
    const int edits = 1 + int(rng() % 4);
    // A cut at position 0 empties the file; the loop must then end, since the next line would take
    // a remainder by zero.
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const size_t at = rng() % b.size();
      switch (rng() % 5) {
        case 0:
          b[at] ^= uint8_t(1u << (rng() % 8));
          break;
        case 1:
          b[at] = uint8_t(rng());
          break;
        case 2:
          // Writes eight bytes, so a position too near the end is left alone and the edit does
          // nothing.
          if (at + 8 <= b.size()) PutBE64(&b[at], extremes[rng() % 8]);
          break;
        case 3:
          b.resize(at);
          break;
        case 4:
          // Inserts 1 to 40 copies of one byte, which shifts everything behind them away from the
          // offsets stored in the file.
          b.insert(b.begin() + long(at), size_t(1 + rng() % 40), uint8_t(rng()));
          break;
      }
    }
    const OrxFile file = Read(b);
    for (const auto& v : file.violations)
      ASSERT_LE(v.offset, b.size()) << v.message;  // a place in the file, or its end
    // A result that depended on memory outside the input could differ between two reads; the
    // number of violations is compared.
    const OrxFile again = Read(b);
    ASSERT_EQ(again.violations.size(), file.violations.size());
    invalid += file.Valid() ? 0 : 1;
  }
  // Not every round has to be invalid: more than 3200 of the 4000 must be.
  EXPECT_GT(invalid, kRounds * 8 / 10);  // payloads, names and picture fields are free bytes
}

// Every single-bit flip in the structure that the format fixes — the file header (but its
// free flags byte), each chunk header, the packet count and the whole index — is detected.
TEST(OrxReader, EveryBitOfTheFixedStructureIsChecked) {
  const OrxFixture f = MakeOrxFixture();
  // Pairs of start and length. The first two skip only byte 13 and run to byte 85, just before the
  // video chunk at 86; the data chunk's 24 bytes include its packet count.
  std::vector<std::pair<uint64_t, uint64_t>> regions = {
      {0, 13}, {14, 72}, {f.videoChunk, 16}, {f.audioChunk, 16}, {f.dataChunk, 24}, {f.indexChunk, 0}};
  // The index runs to the end of the file: a 24-byte head and three 28-byte entries, 108 bytes.
  regions.back().second = f.bytes.size() - f.indexChunk;
  for (auto [from, length] : regions) {
    for (uint64_t at = from; at < from + length; ++at)
      for (int bit = 0; bit < 8; ++bit) {
        // Copied anew for each bit, so exactly one bit differs from the valid file and no other
        // damage can hide a missed check.
        std::vector<uint8_t> b = f.bytes;
        b[at] ^= uint8_t(1u << bit);
        ASSERT_FALSE(Read(b).Valid()) << "byte " << at << " bit " << bit;
      }
  }
}
