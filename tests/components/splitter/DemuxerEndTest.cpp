// How the demuxer ends a source: the end of a whole file and the data of a file cut short
// end the streams (what is there is delivered); a read that fails, or a file that shrinks
// below the size it had when opened (cut while it is read), is a read error, which the
// splitter reports as a read fault so that the run fails as "源文件读取错误".
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "components/splitter/ByteSource.h"
#include "components/splitter/Demuxer.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

std::vector<uint8_t> FixtureBytes(const std::string& name) {
  std::ifstream in(std::string(ORX_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes of a file in memory, which a test can cut or make unreadable while it is read.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int Read(int64_t offset, uint8_t* buffer, int length) override {
    if (failing) return -1;
    const int64_t size = Size();
    if (offset >= size) return 0;
    const int n = int(std::min<int64_t>(length, size - offset));
    std::copy_n(bytes_.begin() + offset, n, buffer);
    return n;
  }
  int64_t Size() override { return int64_t(bytes_.size()); }
  const std::string& Name() const override { return name_; }

  void Cut(size_t size) { bytes_.resize(size); }
  bool failing = false;

 private:
  std::vector<uint8_t> bytes_;
  std::string name_ = "memory";
};

struct Ending {
  Demuxer::Result result;
  int packets;
};

// Reads every packet; `midway` runs after the fifth.
Ending ReadToTheEnd(const std::shared_ptr<MemorySource>& source, const std::function<void()>& midway = {}) {
  Demuxer demuxer(source);
  std::string error;
  EXPECT_TRUE(demuxer.Open(error)) << error;
  AVPacket* packet = av_packet_alloc();
  int packets = 0;
  Demuxer::Result result;
  while ((result = demuxer.Read(packet, error)) == Demuxer::Result::Packet)
    if (++packets == 5 && midway) midway();
  av_packet_free(&packet);
  return {result, packets};
}

TEST(DemuxerEndTest, CutShortEndsTheStreamsAFailingReadIsAReadError) {
  for (const char* file : {"rm_rv10_ac3_640x480.rm", "mkv_h264_pcm96k_640x480.mkv"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> whole = FixtureBytes(file);
    ASSERT_FALSE(whole.empty());
    const Ending complete = ReadToTheEnd(std::make_shared<MemorySource>(whole));
    ASSERT_EQ(complete.result, Demuxer::Result::End);

    // The first 60%: an interrupted download.
    const std::vector<uint8_t> head(whole.begin(), whole.begin() + whole.size() * 6 / 10);
    const Ending cut = ReadToTheEnd(std::make_shared<MemorySource>(head));
    EXPECT_EQ(cut.result, Demuxer::Result::End);
    EXPECT_GT(cut.packets, complete.packets / 3);
    EXPECT_LT(cut.packets, complete.packets);

    // Cut to a fifth while it is read, or unreadable from then on.
    auto shrinking = std::make_shared<MemorySource>(whole);
    EXPECT_EQ(ReadToTheEnd(shrinking, [&] { shrinking->Cut(whole.size() / 5); }).result, Demuxer::Result::ReadError);
    auto failing = std::make_shared<MemorySource>(whole);
    EXPECT_EQ(ReadToTheEnd(failing, [&] { failing->failing = true; }).result, Demuxer::Result::ReadError);
  }
}

}  // namespace
