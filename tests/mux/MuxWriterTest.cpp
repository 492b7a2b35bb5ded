// The ORX writer through a recording byte sink: the exact write sequence (offset, length)
// and the exact bytes of every structure, for the documented example file and the edge
// cases of the format.
#include <gtest/gtest.h>

#include <sstream>

#include "mux/CMuxWriter.h"
#include "tests/mux/MuxTestTypes.h"
#include "tests/mux/RecordingSink.h"
#include "tools/orxinfo/OrxReader.h"

using namespace muxtest;

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::istringstream in(text);
  std::vector<uint8_t> out;
  std::string byte;
  while (in >> byte) out.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
  return out;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::vector<uint8_t>(b.begin() + long(at), b.begin() + long(at + n));
}

using WriteList = std::vector<std::pair<uint64_t, int32_t>>;

WriteList Sequence(const RecordingSink& sink) {
  WriteList out;
  for (const auto& w : sink.Writes()) out.emplace_back(w.offset, w.length);
  return out;
}

constexpr GUID kSubtypeMpeg2 = MakeGuid("E06D8026-DB46-11CF-B4D1-00805F6CBBEA");

// The documented example: MPEG2VIDEOINFO video with a 30-byte sequence header (1,000,000
// bit/s declared) and a Vorbis stream (128,000 bit/s).
MuxStreamDesc ExampleVideo() {
  std::vector<uint8_t> seq(30);
  for (size_t i = 0; i < seq.size(); ++i) seq[i] = uint8_t(0xA0 + i);
  FormatBlock b(132);
  b.U32(32, 1000000)
      .U64(40, 400000)
      .U32(48, 0x5)
      .U32(56, 16)
      .U32(60, 9)  // rate, frame, interlace, aspect
      .U32(72, 40)
      .U32(76, 720)
      .U32(80, 576)
      .U16(84, 1)
      .U16(86, 24)  // bitmap header
      .U32(88, 0x3247504D)
      .U32(92, 622080)  // "MPG2", image size
      .U32(116, 30)
      .U32(120, 4)
      .U32(124, 8)
      .U32(128, 0x11)  // seq length, profile, level, flags
      .Bytes(132, seq);
  return Describe(kMuxMediaTypeVideo, kSubtypeMpeg2, kMuxFormatTypeMpeg2Video, b.bytes, "MPEG2");
}

MuxStreamDesc ExampleAudio() { return VorbisDesc(44100, 2, 128000); }

struct ExampleFile {
  RecordingSink sink;
  CMuxWriter writer{&sink};
  ExampleFile() {
    writer.AddStream(0, ExampleVideo());
    writer.AddStream(1, ExampleAudio());
  }
};

const char* kExampleHeaderAtStart =
    "4F 52 58 20  00 00 00 00 00 00 00 56  02 00 00 00  00 11 36 40  00 00 00 01  00 00 03 E8"
    " 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00 00 02  00 00 00 00 00 00 01 8C  00 01"
    " 00 00 00 00 00 00 00 00  FF FF  00 04  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00";

const char* kExampleVideoChunkHead =
    "53 54 52 4D  00 00 00 00 00 00 00 BB  02 00 00 00"     // "STRM", 187, version 2
    " 00 00  00 01  00 0F 42 40  00 00 00 01  00 98 96 80"  // stream 0, video, 1,000,000, 1/10^7
    " 00 00 00 00 00 00 00 00  04"                          // duration 0, MPEG2VIDEOINFO
    " 76 69 64 73 00 00 10 00 80 00 00 AA 00 38 9B 71"      // MEDIATYPE_Video
    " 26 80 6D E0 46 DB CF 11 B4 D1 00 80 5F 6C BB EA"      // MPEG-2 video subtype
    " 4D 50 45 47 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    " 00 00 02 D0  00 00 02 40  00 00 00 10  00 00 00 09  00 00 00 18  00 00 00 05"  // 720x576 16:9 24 bpp
    " 32 47 50 4D  00 09 7E 00  00 06 1A 80  00 00 00 11  00 00 00 08  00 00 00 04"  // "MPG2" reversed
    " 00 00 00 1E";                                                                  // 30 bytes of private data

const char* kExampleAudioChunk =
    "53 54 52 4D  00 00 00 00 00 00 00 7B  02 00 00 00"     // "STRM", 123
    " 00 01  00 02  00 01 F4 00  00 00 00 01  00 98 96 80"  // stream 1, audio, 128,000
    " 00 00 00 00 00 00 00 00  07"                          // Vorbis format block
    " 61 75 64 73 00 00 10 00 80 00 00 AA 00 38 9B 71"      // MEDIATYPE_Audio
    " AC 66 05 8A B3 42 D9 4A AC A3 93 B9 06 DD F9 8A"      // Vorbis subtype
    " 56 4F 52 42 49 53 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    " 00 00  00 00 AC 44  00 02  00 10  00 00 00 E2  00 00 00 00";  // tag 0, 44100, 2 ch, 16, 226

}  // namespace

// The example's head region: chunk offsets 0, 86, 273, 396, the header bytes of the table,
// and both stream chunks byte for byte.
TEST(MuxWriter, ExampleHeadRegionIsByteExact) {
  ExampleFile f;
  f.writer.WriteHead();
  EXPECT_EQ(Sequence(f.sink), (WriteList{{0, 86}, {86, 187}, {273, 123}, {396, 24}}));
  const auto image = f.sink.Image();
  EXPECT_EQ(Slice(image, 0, 86), Hex(kExampleHeaderAtStart));
  EXPECT_EQ(Slice(image, 86, 157), Hex(kExampleVideoChunkHead));
  std::vector<uint8_t> seq(30);
  for (size_t i = 0; i < 30; ++i) seq[i] = uint8_t(0xA0 + i);
  EXPECT_EQ(Slice(image, 243, 30), seq);
  EXPECT_EQ(Slice(image, 273, 123), Hex(kExampleAudioChunk));
  EXPECT_EQ(Slice(image, 396, 24), Hex("44 41 54 20  00 00 00 00 00 00 00 18  02 00 00 00  00 00 00 00 00 00 00 00"));
}

// Packets (key frame, negative audio time, empty discontinuous packet, key frame with
// discontinuity), the index of the two video key frames, and the final rewrite of the head.
TEST(MuxWriter, ExamplePacketsIndexAndFinalRewrite) {
  ExampleFile f;
  f.writer.WriteHead();
  const uint8_t v0[5] = {1, 2, 3, 4, 5}, a0[3] = {7, 8, 9}, v3[2] = {0xEE, 0xFF};
  f.writer.WritePacket(0, v0, 5, 0, true, false);
  f.writer.WritePacket(1, a0, 3, -5000, false, false);
  f.writer.WritePacket(0, nullptr, 0, 400000, false, true);
  f.writer.WritePacket(0, v3, 2, 800000, true, true);
  f.writer.Finish();

  EXPECT_EQ(Sequence(f.sink), (WriteList{{0, 86},
                                         {86, 187},
                                         {273, 123},
                                         {396, 24},  // head
                                         {420, 16},
                                         {436, 5},
                                         {441, 16},
                                         {457, 3},  // packets
                                         {460, 16},
                                         {476, 0},
                                         {476, 16},
                                         {492, 2},
                                         {494, 24},
                                         {518, 56},  // index
                                         {0, 86},
                                         {86, 187},
                                         {273, 123},
                                         {396, 24}}));  // rewrite
  const auto image = f.sink.Image();
  ASSERT_EQ(image.size(), 574u);
  EXPECT_EQ(Slice(image, 420, 21), Hex("00 00 00 15  00 00  00 01  00 00 00 00 00 00 00 00  01 02 03 04 05"));
  EXPECT_EQ(Slice(image, 441, 19), Hex("00 00 00 13  00 01  00 00  FF FF FF FF FF FF EC 78  07 08 09"));
  EXPECT_EQ(Slice(image, 460, 16), Hex("00 00 00 10  00 00  00 02  00 00 00 00 00 06 1A 80"));
  EXPECT_EQ(Slice(image, 476, 18), Hex("00 00 00 12  00 00  00 03  00 00 00 00 00 0C 35 00  EE FF"));
  EXPECT_EQ(Slice(image, 494, 80),
            Hex("49 4E 44 58  00 00 00 00 00 00 00 50  00 00 00 00  00 00 00 00 00 00 00 02"
                " 00 00 00 00 00 00 00 00  00 00  00 01  00 00 00 00 00 00 01 A4  00 00 00 00 00 00 00 00"
                " 00 00 00 00 00 0C 35 00  00 00  00 03  00 00 00 00 00 00 01 DC  00 00 00 00 00 00 00 03"));
  // Final header: total 1,128,000, duration 120 ms (video 1,200,000 = 800,000 + one
  // frame), directory flags 0 pointing at the index (494).
  EXPECT_EQ(Slice(image, 0, 86),
            Hex("4F 52 58 20  00 00 00 00 00 00 00 56  02 00 00 00  00 11 36 40  00 00 00 01  00 00 03 E8"
                " 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 78  00 00 00 02  00 00 00 00 00 00 01 8C  00 01"
                " 00 00 00 00 00 00 00 00  FF FF  00 00  00 00 00 00 00 00 01 EE  00 00 00 00 00 00 00 00"));
  EXPECT_EQ(Slice(image, 86 + 32, 8), Hex("00 00 00 00 00 12 4F 80"));   // video duration
  EXPECT_EQ(Slice(image, 273 + 32, 8), Hex("00 00 00 00 00 00 00 E2"));  // audio: one unit (226)
  EXPECT_EQ(Slice(image, 396, 24), Hex("44 41 54 20  00 00 00 00 00 00 00 62  02 00 00 00  00 00 00 00 00 00 00 04"));
  EXPECT_TRUE(ReadOrxFile(OrxMemorySource(image)).Valid());
}

// No packet at all: head, empty data chunk, empty index right behind it; every stream's
// duration is its unit; the directory points at data offset + 24.
TEST(MuxWriter, FileWithoutPackets) {
  ExampleFile f;
  f.writer.WriteHead();
  f.writer.Finish();
  const auto image = f.sink.Image();
  ASSERT_EQ(image.size(), 396u + 24 + 24);
  EXPECT_EQ(Slice(image, 396, 48), Hex("44 41 54 20  00 00 00 00 00 00 00 18  02 00 00 00  00 00 00 00 00 00 00 00"
                                       " 49 4E 44 58  00 00 00 00 00 00 00 18  00 00 00 00  00 00 00 00 00 00 00 00"));
  EXPECT_EQ(Slice(image, 70, 8), Hex("00 00 00 00 00 00 01 A4"));        // 396 + 24
  EXPECT_EQ(Slice(image, 86 + 32, 8), Hex("00 00 00 00 00 06 1A 80"));   // one frame
  EXPECT_EQ(Slice(image, 273 + 32, 8), Hex("00 00 00 00 00 00 00 E2"));  // one sample
  EXPECT_EQ(Slice(image, 36, 8), Hex("00 00 00 00 00 00 00 28"));        // 40 ms
  EXPECT_TRUE(ReadOrxFile(OrxMemorySource(image)).Valid());
}

// Audio only: one stream chunk (stream number 1, as the second input), an index with 0
// entries even though audio packets are sync points.
TEST(MuxWriter, AudioOnlyFileHasEmptyIndex) {
  RecordingSink sink;
  CMuxWriter w(&sink);
  w.AddStream(1, VorbisDesc(48000, 1, 64000));
  w.WriteHead();
  const uint8_t a[4] = {};
  w.WritePacket(1, a, 4, 0, true, false);
  w.WritePacket(1, a, 4, 200000, true, false);
  w.Finish();
  const auto image = sink.Image();
  const OrxFile file = ReadOrxFile(OrxMemorySource(image));
  EXPECT_TRUE(file.Valid());
  ASSERT_EQ(file.streams.size(), 1u);
  EXPECT_EQ(file.streams[0].number, 1);
  EXPECT_EQ(file.dataOffset, 86u + 123);
  EXPECT_TRUE(file.index.empty());
  EXPECT_EQ(file.streams[0].duration, 200000 + 10000000 / 48000);
}

// A declared bit rate of 0 is computed at the end from the payload (2000 bytes over
// 0.08 s = 200,000 bit/s); a declared one is never replaced; the total follows.
TEST(MuxWriter, MissingBitRateIsFilledFromPayload) {
  RecordingSink sink;
  CMuxWriter w(&sink);
  w.AddStream(0, H264Desc(64, 48, 0, 400000));
  w.AddStream(1, VorbisDesc(44100, 2, 96000));
  w.WriteHead();
  std::vector<uint8_t> frame(1000);
  w.WritePacket(0, frame.data(), 1000, 0, true, false);
  w.WritePacket(1, frame.data(), 10, 0, true, false);
  w.WritePacket(0, frame.data(), 1000, 400000, false, false);
  w.Finish();
  const OrxFile file = ReadOrxFile(OrxMemorySource(sink.Image()));
  EXPECT_TRUE(file.Valid());
  EXPECT_EQ(file.streams[0].bitRate, 200000u);
  EXPECT_EQ(file.streams[1].bitRate, 96000u);
  EXPECT_EQ(file.totalBitRate, 296000u);
}

// The H.264 encoder's own subtype is written as the H.264 subtype; a codec name of 32
// characters fills its field without a terminating zero.
TEST(MuxWriter, SubtypeSubstitutionAndFullCodecName) {
  RecordingSink sink;
  CMuxWriter w(&sink);
  const std::string name(32, 'X');
  w.AddStream(0, Describe(kMuxMediaTypeVideo, kMuxSubtypeH264Encoder, kMuxFormatTypeVideoInfo,
                          VideoInfo(64, 48, kFourccH264, 0, 0), name));
  w.WriteHead();
  const auto image = sink.Image();
  EXPECT_EQ(Slice(image, 86 + 57, 16), Hex("48 32 36 34 00 00 10 00 80 00 00 AA 00 38 9B 71"));
  EXPECT_EQ(Slice(image, 86 + 73, 32), std::vector<uint8_t>(32, 'X'));
  EXPECT_EQ(Slice(image, 86 + 129, 4), Hex("34 36 32 48"));
  EXPECT_EQ(Slice(image, 86 + 137, 4), Hex("00 05 17 63"));  // AvgTimePerFrame 0 → 333667
}

// A stream whose chunk could not be built: its packets are written as stream 0xFFFE,
// without index entries or statistics; the file stays consistent.
TEST(MuxWriter, PacketsOfStreamWithoutChunk) {
  RecordingSink sink;
  CMuxWriter w(&sink);
  w.AddStream(0, H264Desc());
  w.WriteHead();
  const uint8_t b[3] = {1, 2, 3};
  w.WritePacket(1, b, 3, 0, true, false);  // stream 1 has no chunk
  w.WritePacket(0, b, 3, 0, true, false);
  w.Finish();
  const auto image = sink.Image();
  const OrxFile file = ReadOrxFile(OrxMemorySource(image));
  EXPECT_TRUE(file.Valid());
  ASSERT_EQ(file.packets.size(), 2u);
  EXPECT_EQ(file.packets[0].stream, 0xFFFE);
  ASSERT_EQ(file.index.size(), 1u);
  EXPECT_EQ(file.index[0].packet, 1u);  // packet numbers count every packet
  EXPECT_EQ(file.streams[0].payloadBytes, 3u);
}

// 1050 key frames: the index is written in pieces of at most 100 entries (2800 bytes)
// across its blocks of 1000, and its bytes are contiguous and complete.
TEST(MuxWriter, LargeIndexIsWrittenInPieces) {
  RecordingSink sink;
  CMuxWriter w(&sink);
  w.AddStream(0, H264Desc());
  w.WriteHead();
  const uint8_t b[1] = {0};
  for (int i = 0; i < 1050; ++i) w.WritePacket(0, b, 1, int64_t(i) * 400000, true, false);
  const uint64_t indexAt = w.Position();
  w.Finish();
  std::vector<int32_t> indexWrites;
  for (const auto& wr : sink.Writes())
    if (wr.offset >= indexAt) indexWrites.push_back(wr.length);
  std::vector<int32_t> expected{24};
  expected.insert(expected.end(), 10, 2800);
  expected.push_back(1400);
  EXPECT_EQ(indexWrites, expected);
  const OrxFile file = ReadOrxFile(OrxMemorySource(sink.Image()));
  EXPECT_TRUE(file.Valid());
  EXPECT_EQ(file.index.size(), 1050u);
}

// The sink's answer does not matter: a failing sink gets the very same writes.
TEST(MuxWriter, SinkFailuresDoNotShiftTheLayout) {
  auto run = [](int32_t answer) {
    ExampleFile f;
    f.sink.SetAnswer(answer);
    f.writer.WriteHead();
    const uint8_t b[4] = {1, 2, 3, 4};
    f.writer.WritePacket(0, b, 4, 0, true, false);
    f.writer.WritePacket(1, b, 2, 100, false, false);
    f.writer.Finish();
    return std::make_pair(Sequence(f.sink), f.sink.Image());
  };
  EXPECT_EQ(run(-1), run(0));
}
