// orxinfo on damaged and unusual ORX files, as a new user would try it: packet times at the
// ends of the 64-bit range, times running backwards, a stream of a single packet, and H.264
// whose packets carry no sync-point flags. Every file goes through the report, --verify and
// --export; each ends with exit status 0, 1 or 2 and a message, never with undefined
// behaviour (under scripts/sanitize.sh address a sanitizer report fails the case).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "mux/CMuxWriter.h"
#include "tests/mux/MuxTestTypes.h"
#include "tests/mux/RecordingSink.h"
#include "tests/support/EncodedMedia.h"
#include "tests/support/ProbeStreams.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using orxtest::EncodedPacket;

namespace {

const std::string kOrxinfo = std::string(ORX_BIN_DIR) + "/orxinfo";
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

struct Stream {
  MuxStreamDesc desc;
  std::vector<EncodedPacket> packets;  // written with exactly these times and flags
};

// An ORX file made by the real writer from the packets as given, the streams' packets
// taken in turn.
std::vector<uint8_t> WriteOrx(const std::vector<Stream>& streams) {
  RecordingSink sink;
  CMuxWriter w(&sink);
  for (size_t i = 0; i < streams.size(); ++i) w.AddStream(uint16_t(i), streams[i].desc);
  w.WriteHead();
  for (size_t k = 0;; ++k) {
    bool any = false;
    for (size_t i = 0; i < streams.size(); ++i) {
      if (k >= streams[i].packets.size()) continue;
      const EncodedPacket& p = streams[i].packets[k];
      w.WritePacket(uint32_t(i), p.data.data(), int32_t(p.data.size()), p.time, p.sync, false);
      any = true;
    }
    if (!any) break;
  }
  w.Finish();
  return sink.Image();
}

std::vector<EncodedPacket> H264(int frames = 8, int keyInterval = 4) {
  return orxtest::EncodeH264(64, 48, frames, 25, keyInterval);
}
std::vector<EncodedPacket> Vorbis() { return orxtest::EncodeVorbis(8000, 1, 0.5); }

Stream Video(std::vector<EncodedPacket> packets) { return {muxtest::H264Desc(64, 48, 0, 400000), std::move(packets)}; }
Stream Audio(std::vector<EncodedPacket> packets) { return {muxtest::VorbisDesc(8000, 1, 0), std::move(packets)}; }

// Packet times set by a function of the packet's position (data packets only: Vorbis
// headers keep time 0).
template <class F>
std::vector<EncodedPacket> Timed(std::vector<EncodedPacket> packets, F time, size_t skip = 0) {
  for (size_t i = skip; i < packets.size(); ++i) packets[i].time = time(i - skip, packets.size() - skip);
  return packets;
}

std::vector<EncodedPacket> Flagless(std::vector<EncodedPacket> packets) {
  for (auto& p : packets) p.sync = false;
  return packets;
}

struct Case {
  const char* what;
  std::vector<Stream> streams;
  int verifyStatus;  // what --verify answers (the writer's own arithmetic wraps like the verifier's)
  int exportStatus;
  std::vector<std::string> exportSays;  // in the export's output
};

class OrxinfoHostile : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    folder_.Write(name, bytes);
    return dir_ / name;
  }

  // Runs orxinfo and checks the common promises: a known exit status, a message, and no
  // sanitizer report.
  orxtest::ProcessResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kOrxinfo};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = orxtest::RunProcess(argv);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 2) << r.exitCode << "\n" << r.output;
    EXPECT_FALSE(r.output.empty());
    for (const char* report : {"runtime error", "Sanitizer", "LeakSanitizer"})
      EXPECT_EQ(r.output.find(report), std::string::npos) << r.output;
    return r;
  }

  TempFolder folder_;
  const fs::path& dir_ = folder_.Path();
};

}  // namespace

TEST_F(OrxinfoHostile, PrintVerifyAndExportEndWithAStatusAndAMessage) {
  const int64_t frame = 400000;
  const std::vector<Case> cases = {
      {"audio times running from 2e18 down to about -8e18 (decode times cannot be derived)",
       {Video(H264()),
        Audio(Timed(
            Vorbis(),
            [](size_t i, size_t n) { return 2000000000000000000 - int64_t(i) * (10000000000000000000ull / (n - 1)); },
            3))},
       0,
       1,
       {"stream 1", "offset", "time"}},
      {"video times at the top of the range",
       {Video(Timed(H264(), [&](size_t i, size_t n) { return kMax - int64_t(n - i) * frame; })), Audio(Vorbis())},
       0,
       0,
       {}},
      {"video times at the bottom of the range, the first the no-time value",
       {Video(Timed(H264(), [&](size_t i, size_t) { return kMin + int64_t(i) * frame; })), Audio(Vorbis())},
       0,
       1,
       {"stream 0", "offset"}},
      {"video times alternating between the two ends of the range",
       {Video(Timed(H264(), [](size_t i, size_t) { return i % 2 ? kMax : kMin + 1; })), Audio(Vorbis())},
       0,
       1,
       {"stream 0", "offset"}},
      {"video times running backwards",
       {Video(Timed(H264(), [&](size_t i, size_t n) { return int64_t(n - 1 - i) * frame; })), Audio(Vorbis())},
       0,
       0,
       {}},
      {"a video stream of a single packet", {Video(H264(1, 1)), Audio(Vorbis())}, 0, 0, {}},
      {"an audio stream of a single packet (a Vorbis header)",
       {Video(H264()), Audio({Vorbis().front()})},
       0,
       1,
       {"Vorbis headers"}},
      {"H.264 whose packets carry no flags", {Video(Flagless(H264())), Audio(Vorbis())}, 0, 0, {}},
      {"H.264 without flags and without parameter sets (no key frame at all)",
       {Video(Flagless({H264()[1], H264()[2], H264()[3]}))},
       0,
       1,
       {"stream 0", "parameter sets"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path orx = Write("hostile" + std::to_string(n) + ".orx", WriteOrx(c.streams));
    const fs::path mkv = dir_ / ("hostile" + std::to_string(n++) + ".mkv");
    const auto printed = Run({orx.string()});
    EXPECT_EQ(printed.exitCode, 0) << printed.output;
    EXPECT_NE(printed.output.find("Stream 0"), std::string::npos) << printed.output;
    const auto verified = Run({"--verify", orx.string()});
    EXPECT_EQ(verified.exitCode, c.verifyStatus) << verified.output;
    const auto exported = Run({"--export", mkv.string(), orx.string()});
    EXPECT_EQ(exported.exitCode, c.exportStatus) << exported.output;
    for (const auto& says : c.exportSays) EXPECT_NE(exported.output.find(says), std::string::npos) << exported.output;
    if (exported.exitCode != 0) {
      EXPECT_NE(exported.output.find("export of"), std::string::npos) << exported.output;
      EXPECT_FALSE(fs::exists(mkv)) << "no half-written file is left behind";
    } else {
      EXPECT_TRUE(fs::exists(mkv));
    }
  }
}

// H.264 from a writer that sets no flags exports from the first packet that carries the
// parameter sets, and decodes with every frame from there.
TEST_F(OrxinfoHostile, FlaglessH264ExportsAndDecodesEveryFrame) {
  // Key frames (with SPS and PPS) at 0, 5 and 10; the file starts at frame 2, so the
  // export starts at frame 5 and holds frames 5 .. 11.
  const auto encoded = H264(12, 5);
  struct {
    const char* what;
    std::vector<EncodedPacket> packets;
    int frames;
  } cases[] = {
      {"every frame", Flagless(encoded), 12},
      {"starting after the first key frame", Flagless({encoded.begin() + 2, encoded.end()}), 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path orx = Write("flagless.orx", WriteOrx({Video(c.packets)}));
    const fs::path mkv = dir_ / "flagless.mkv";
    fs::remove(mkv);
    EXPECT_EQ(Run({"--verify", orx.string()}).exitCode, 0);
    const auto exported = Run({"--export", mkv.string(), orx.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    std::string log;
    const auto probed = orxtest::ProbeStreams(mkv.string(), log);
    ASSERT_EQ(probed.size(), 1u) << log;
    EXPECT_EQ(probed[0].codec, "h264");
    EXPECT_EQ(probed[0].frames, c.frames) << log;
  }
}
