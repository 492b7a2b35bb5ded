// End to end: real H.264, VP8, Vorbis and AAC packets go through the engine (one producer
// thread per stream) into a file on disk; `orxinfo --verify` must accept the file and the
// export must decode with ffprobe, with as many frames as were encoded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "mux/CMux.h"
#include "tests/mux/MuxTestTypes.h"
#include "tests/support/EncodedMedia.h"
#include "tests/support/ProbeStreams.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"

using namespace muxtest;
using orxtest::EncodedPacket;
namespace fs = std::filesystem;

namespace {

// Writes the engine's bytes at their offsets into a file.
class FileSink : public CMuxNotify {
 public:
  explicit FileSink(const fs::path& path) : fd_(open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644)) {}
  ~FileSink() { close(fd_); }
  bool Ok() const { return fd_ >= 0; }
  int32_t OnMuxWrite(uint64_t offset, int32_t length, const uint8_t* data) override {
    // Writing at an explicit offset leaves no file position to keep, so the engine can go back and
    // rewrite its head. A short write counts as a failure.
    return pwrite(fd_, data, size_t(length), off_t(offset)) == length ? 0 : -1;
  }
  int32_t OnMuxEnd() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    cv_.notify_all();
    return 0;
  }
  bool WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers an end that came before the wait began; the time-out turns a stuck
    // writer into a test failure.
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return ended_; });
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};

// One stream as the engine sees it: its description and its packets in the order they are put.
struct Input {
  MuxStreamDesc desc;
  std::vector<EncodedPacket> packets;
};

// Annex B → 4-byte length prefixes; SPS and PPS collected as 2-byte-length records (the
// form a remux of an MP4 source carries in MPEG2VIDEOINFO).
void ToLengthPrefixed(std::vector<EncodedPacket>& packets, std::vector<uint8_t>& sequenceHeader) {
  for (auto& p : packets) {
    std::vector<uint8_t> out;
    const auto& b = p.data;
    size_t i = 0;
    // Finds the next 00 00 01 at or after `from`, or the end of the data if there is none. Testing
    // k + 3 against the size, not k against size - 3, avoids unsigned wrap-around on packets
    // shorter than 3 bytes.
    auto next = [&](size_t from) {
      for (size_t k = from; k + 3 <= b.size(); ++k)
        if (b[k] == 0 && b[k + 1] == 0 && b[k + 2] == 1) return k;
      return b.size();
    };
    i = next(0);
    while (i < b.size()) {
      const size_t nal = i + 3;
      size_t end = next(nal);
      // The zero trimming below moves `end`, so the position of the next start code is kept here
      // for the next round. Trimming is needed because a 4-byte start code is found at its second
      // byte, which leaves its first zero on the preceding unit; a NAL unit itself never ends in a
      // zero byte. For 00 00 00 01 67 AA 00 00 00 01 68 the first unit starts at 4, the next code
      // is found at 7, and trimming gives end 6 and length 2.
      const size_t following = end;
      while (end > nal && b[end - 1] == 0) --end;
      const uint32_t n = uint32_t(end - nal);
      // The low five bits of the first byte are the unit type: 0x67 gives 7 (SPS), 0x68 gives 8
      // (PPS).
      const int type = b[nal] & 0x1F;
      // Parameter sets are collected from the first packet only, so repeats at later key frames do
      // not pile up in the header. They also stay in the packet itself.
      if ((type == 7 || type == 8) && sequenceHeader.size() < 200 && p.sync && &p == &packets.front()) {
        sequenceHeader.push_back(uint8_t(n >> 8));
        sequenceHeader.push_back(uint8_t(n));
        sequenceHeader.insert(sequenceHeader.end(), b.begin() + long(nal), b.begin() + long(end));
      }
      // Most significant byte first: a length of 300 becomes 00 00 01 2C.
      for (int s = 3; s >= 0; --s) out.push_back(uint8_t(n >> (8 * s)));
      out.insert(out.end(), b.begin() + long(nal), b.begin() + long(end));
      i = following;
    }
    // `b` refers to p.data, so the packet is replaced only after its last unit has been copied
    // out.
    p.data = std::move(out);
  }
}

Input AvcInput() {
  Input in;
  in.packets = orxtest::EncodeH264(160, 120, 25, 25, 10);
  std::vector<uint8_t> seq;
  ToLengthPrefixed(in.packets, seq);
  const GUID kSubtypeAvc1 = MakeGuid("31435641-0000-0010-8000-00AA00389B71");
  FormatBlock b(132);
  // The conversion has to come first, since offset 116 takes the size of the parameter sets it
  // collected. The 4 at offset 128 is the width of the length prefixes it wrote, and 400000 is one
  // frame at 25 frames per second in 100 ns units.
  b.U64(40, 400000).U32(76, 160).U32(80, 120).U32(88, 0x31435641).U32(116, uint32_t(seq.size())).U32(128, 4);
  b.Bytes(132, seq);
  in.desc = Describe(kMuxMediaTypeVideo, kSubtypeAvc1, kMuxFormatTypeMpeg2Video, b.bytes, "AVC");
  return in;
}

// AAC from the ffmpeg tool as ADTS, split into raw frames with its 2-byte configuration.
bool AacInput(const fs::path& dir, Input& in) {
  const fs::path adts = dir / "tone.aac";
  const auto r =
      orxtest::RunProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ar",
                           "44100", "-ac", "2", "-c:a", "aac", "-f", "adts", adts.string()});
  if (r.exitCode != 0) return false;
  std::ifstream f(adts, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  int64_t frame = 0;
  uint8_t profile = 0, rateIndex = 0, channels = 0;
  for (size_t i = 0; i + 7 <= b.size();) {
    if (b[i] != 0xFF || (b[i + 1] & 0xF0) != 0xF0) return false;
    // The 13-bit frame length is spread over three bytes and includes the header: 80 2E 7F gives 0
    // | 368 | 3 = 371 bytes.
    const size_t len = size_t((b[i + 3] & 3) << 11 | b[i + 4] << 3 | b[i + 5] >> 5);
    // The lowest bit of the second byte is set when there is no checksum; otherwise two more
    // header bytes follow.
    const size_t head = (b[i + 1] & 1) ? 7 : 9;
    // Refusing a length shorter than the header also guarantees that `i` advances, so a zero
    // length cannot loop for ever.
    if (len < head || i + len > b.size()) return false;
    // ADTS stores the profile as the audio object type minus one, so a stored 1 becomes 2 (AAC
    // LC), the form the configuration needs.
    profile = uint8_t((b[i + 2] >> 6) + 1);
    rateIndex = uint8_t((b[i + 2] >> 2) & 0xF);
    channels = uint8_t((b[i + 2] & 1) << 2 | b[i + 3] >> 6);
    // Each frame holds 1024 samples. Multiplying the frame number before dividing keeps rounding
    // from adding up; frame 1 is at 232199. The 44100 must match the rate given to ffmpeg above.
    in.packets.push_back({std::vector<uint8_t>(b.begin() + long(i + head), b.begin() + long(i + len)),
                          frame * 1024 * 10000000 / 44100, true});
    ++frame;
    i += len;
  }
  // Packs 5 bits of object type, 4 of rate index and 4 of channels: 2, 4 and 2 give 12 10 in hex.
  const std::vector<uint8_t> config{uint8_t(profile << 3 | rateIndex >> 1),
                                    uint8_t((rateIndex & 1) << 7 | channels << 3)};
  FormatBlock wfx(18);
  wfx.U16(0, 0xFF).U16(2, 2).U32(4, 44100).U32(8, 16000).U16(12, 1).U16(14, 16).U16(16, 2).Bytes(18, config);
  const GUID kSubtypeAac = MakeGuid("000000FF-0000-0010-8000-00AA00389B71");
  in.desc = Describe(kMuxMediaTypeAudio, kSubtypeAac, kMuxFormatTypeWaveFormatEx, wfx.bytes, "", "AAC");
  return !in.packets.empty();
}

// Remux input from a real MP4: AVC with its avcC as the MPEG2VIDEOINFO sequence header
// (length-prefixed NAL units, B-frames, so times do not ascend) and AAC with its
// configuration. Packet times are the source's presentation times in 100 ns.
bool Mp4Inputs(const std::string& path, Input& video, Input& audio) {
  AVFormatContext* ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return false;
  // Closes the input on every return below. A failed open leaves nothing to close, so the guard is
  // made after that check.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(
      ic, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(ic, nullptr) < 0) return false;
  const int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (v < 0 || a < 0) return false;
  const AVCodecParameters* vp = ic->streams[v]->codecpar;
  const AVCodecParameters* ap = ic->streams[a]->codecpar;
  // The size check comes before avcc[4] is read below.
  if (vp->codec_id != AV_CODEC_ID_H264 || ap->codec_id != AV_CODEC_ID_AAC || vp->extradata_size < 7) return false;
  const std::vector<uint8_t> avcc(vp->extradata, vp->extradata + vp->extradata_size);
  const GUID kSubtypeAvc1 = MakeGuid("31435641-0000-0010-8000-00AA00389B71");
  FormatBlock vb(132);
  // The low two bits of avcC byte 4 hold the length-prefix width minus one, so 0xFF gives 4.
  vb.U64(40, 400000)
      .U32(76, uint32_t(vp->width))
      .U32(80, uint32_t(vp->height))
      .U32(88, 0x31435641)
      .U32(116, uint32_t(avcc.size()))
      .U32(128, uint32_t((avcc[4] & 3) + 1))
      .Bytes(132, avcc);
  video.desc = Describe(kMuxMediaTypeVideo, kSubtypeAvc1, kMuxFormatTypeMpeg2Video, vb.bytes, "AVC");
  const std::vector<uint8_t> config(ap->extradata, ap->extradata + ap->extradata_size);
  FormatBlock wfx(18);
  wfx.U16(0, 0xFF)
      .U16(2, uint16_t(ap->ch_layout.nb_channels))
      .U32(4, uint32_t(ap->sample_rate))
      .U32(8, uint32_t(ap->bit_rate / 8))
      .U16(14, 16)
      .U16(16, uint16_t(config.size()))
      .Bytes(18, config);
  const GUID kSubtypeAac = MakeGuid("000000FF-0000-0010-8000-00AA00389B71");
  audio.desc = Describe(kMuxMediaTypeAudio, kSubtypeAac, kMuxFormatTypeWaveFormatEx, wfx.bytes, "", "AAC");
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == v || pkt->stream_index == a) {
      const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      Input& in = pkt->stream_index == v ? video : audio;
      // The bytes are copied out because the packet is reused for the next read. Times go from the
      // stream's time base to 100 ns: 512 in units of 1/12800 s becomes 400000.
      in.packets.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size),
                            av_rescale_q(t, ic->streams[pkt->stream_index]->time_base, {1, 10000000}),
                            (pkt->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return !video.packets.empty() && !audio.packets.empty();
}

class MuxEndToEnd : public ::testing::Test {
 protected:
  // Muxes the inputs (null entries stay unconnected) and checks verification and export.
  void MuxVerifyExport(const std::string& name, const std::vector<Input*>& inputs,
                       const std::vector<std::string>& codecs) {
    const fs::path orx = dir_ / (name + ".orx"), mkv = dir_ / (name + ".mkv");
    // Declared before the engine and so destroyed after it: an engine torn down by a failed
    // assertion can still finish its file through this sink.
    FileSink sink(orx);
    ASSERT_TRUE(sink.Ok());
    std::unique_ptr<CMux> mux(CreateMux());
    mux->SetNotify(&sink);
    const MuxStreamDesc empty;
    for (size_t i = 0; i < inputs.size(); ++i) {
      // Every input is first added as a disabled, undescribed stream, and only the connected ones
      // are then described and enabled. The writer waits for each enabled stream, so an
      // unconnected one left enabled would hold up the file.
      mux->AddStream(&empty, nullptr);
      mux->EnableStream(int32_t(i), 0);
    }
    for (size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i]) {
        mux->SetStreamDesc(int32_t(i), &inputs[i]->desc);
        mux->EnableStream(int32_t(i), 1);
      }
    // Starting comes before the producers, because a stream refuses samples until its packet pool
    // has been prepared.
    ASSERT_EQ(mux->StartWriting(), MuxResult::Ok);
    std::vector<std::thread> producers;
    for (size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i])
        producers.emplace_back([&, i] {
          for (const auto& p : inputs[i]->packets)
            mux->PutSample(int32_t(i), p.data.data(), int32_t(p.data.size()), p.time, p.sync, 0);
          mux->PutEndOfStream(int32_t(i));
        });
    const bool ended = sink.WaitForEnd();
    mux->StopWriting();  // releases the producers if the writer failed to finish
    // The threads are joined before the assertion, which returns on failure; destroying a thread
    // that is still joinable would end the whole process.
    for (auto& t : producers) t.join();
    ASSERT_TRUE(ended) << "the writer did not finish";

    const std::string orxinfo = std::string(ORX_BIN_DIR) + "/orxinfo";
    const auto verify = orxtest::RunProcess({orxinfo, "--verify", orx.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    const auto exported = orxtest::RunProcess({orxinfo, "--export", mkv.string(), orx.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    std::string log;
    const auto probed = orxtest::ProbeStreams(mkv.string(), log);
    // A fatal check, because the loop below indexes both lists by the same counter.
    ASSERT_EQ(probed.size(), codecs.size()) << log;
    size_t k = 0;
    for (const Input* in : inputs) {
      // `k` counts connected inputs only, as the file has no track for a null entry: with
      // {nullptr, &a} the audio is compared with probed[0].
      if (!in) continue;
      SCOPED_TRACE(codecs[k]);
      EXPECT_EQ(probed[k].codec, codecs[k]);
      if (codecs[k] == "vorbis")  // three headers; the decoder's first packet gives no frame
        EXPECT_GE(probed[k].frames, int(in->packets.size()) - 4);
      else
        EXPECT_EQ(probed[k].frames, int(in->packets.size()));
      // With four packets or fewer the Vorbis bound above would accept zero frames.
      EXPECT_GT(probed[k].frames, 0);
      ++k;
    }
  }

  TempFolder folder_;
  // Refers into folder_, so it must stay declared after it.
  const fs::path& dir_ = folder_.Path();
};

// 25 frames at 25 per second, matching the 400000 (40 ms) per frame in the description.
Input H264Input() { return {H264Desc(160, 120, 0, 400000), orxtest::EncodeH264(160, 120, 25, 25, 10)}; }

Input Vp8Input() { return {Vp8Desc(160, 120, 0, 400000), orxtest::EncodeVp8(160, 120, 25, 25, 10)}; }

Input VorbisInput() { return {VorbisDesc(44100, 2, 0), orxtest::EncodeVorbis(44100, 2, 1.0)}; }

}  // namespace

TEST_F(MuxEndToEnd, H264AndVorbis) {
  Input v = H264Input(), a = VorbisInput();
  MuxVerifyExport("h264-vorbis", {&v, &a}, {"h264", "vorbis"});
}

TEST_F(MuxEndToEnd, Vp8AndVorbisBecomesWebM) {
  Input v = Vp8Input(), a = VorbisInput();
  MuxVerifyExport("vp8-vorbis", {&v, &a}, {"vp8", "vorbis"});
  const auto r = orxtest::RunProcess({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0",
                                      (dir_ / "vp8-vorbis.mkv").string()});
  EXPECT_NE(r.output.find("webm"), std::string::npos) << r.output;
}

// Leaves out each input in turn, so the audio-only run has its one active stream at index 1, not
// 0.
TEST_F(MuxEndToEnd, VideoOnlyAndAudioOnlyOnTheSecondInput) {
  Input v = H264Input(), a = VorbisInput();
  MuxVerifyExport("video-only", {&v, nullptr}, {"h264"});
  MuxVerifyExport("audio-only", {nullptr, &a}, {"vorbis"});
}

// The remux forms: length-prefixed AVC with its parameter sets in the private data, and
// AAC with its configuration.
TEST_F(MuxEndToEnd, RemuxFormsAvcAndAac) {
  Input v = AvcInput(), a;
  // A fatal check, since `a` is incomplete when this fails.
  ASSERT_TRUE(AacInput(dir_, a)) << "the ffmpeg tool could not make an AAC tone";
  MuxVerifyExport("avc-aac", {&v, &a}, {"h264", "aac"});
}

// A real MP4 (H.264 with B-frames and an edit list, AAC) remuxed packet for packet.
TEST_F(MuxEndToEnd, RemuxOfARealMp4Sample) {
  const std::string sample = std::string(ORX_SAMPLES_DIR) + "/mp4/h264_editlist_edts.mp4";
  // The sample is optional: without it the test is skipped, not failed.
  if (!fs::exists(sample)) GTEST_SKIP() << "no sample " << sample;
  Input v, a;
  ASSERT_TRUE(Mp4Inputs(sample, v, a));
  MuxVerifyExport("mp4-remux", {&v, &a}, {"h264", "aac"});
}
