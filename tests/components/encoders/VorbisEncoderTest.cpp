// The Vorbis encoder filter in a graph: headers first, the format block the mux reads, the
// bit rate of slot 5 (through the raw vtable), times, and what libavcodec makes of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "components/vorbisenc/CVorbisEncoderFilter.h"
#include "components/vorbisenc/VorbisStream.h"
#include "platform/com/Com.h"
#include "tests/components/encoders/EncoderTestSupport.h"

using namespace enctest;

// libvorbis 1.3.7 keeps one block of its encoder set-up (2848 bytes) when the channel count
// takes its uncoupled mappings (3 or 6 channels, say), whatever the caller frees; the
// surround test would otherwise fail under LeakSanitizer for the library's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }

namespace {

constexpr int kSlotBitrate = 5;

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

class VorbisEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    filter_ = CreateFilter<IBaseFilter>(&CVorbisEncoderFilter::CreateInstance);
    ASSERT_TRUE(filter_);
    ASSERT_EQ(filter_->QueryInterface(IID_IVorbisEncoderSettings, reinterpret_cast<void**>(settings_.GetAddressOf())),
              S_OK);
  }
  void TearDown() override {
    settings_.Reset();
    filter_.Reset();
    CoUninitialize();
  }

  ComPtr<IBaseFilter> filter_;
  ComPtr<IVorbisEncoderSettings> settings_;
};

TEST_F(VorbisEncoderTest, HeadersFirstThenPacketsThatDecodeAtTheInputFormat) {
  struct Case {
    int rate;
    int channels;
    int bitrate;
  };
  for (const Case c : {Case{44100, 2, 128000}, Case{48000, 1, 64000}, Case{22050, 2, 48000}}) {
    ASSERT_EQ(CallSlot(settings_.Get(), kSlotBitrate, c.bitrate), S_OK);
    EncoderGraph graph(filter_, {PcmType(c.rate, c.channels), PcmTone(c.rate, c.channels, 1.0)}, u"XForm Out");
    ASSERT_TRUE(graph.Built());

    // The format block the mux reads: rate at 4, average bit rate at 12, channels at 20.
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(FindPin(filter_.Get(), u"XForm Out")->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_VorbisEncoded);
    EXPECT_EQ(type.formattype, FORMAT_VorbisEncoded);
    ASSERT_EQ(type.cbFormat, sizeof(VorbisFormatBlock));
    const std::vector<uint8_t> block(type.pbFormat, type.pbFormat + type.cbFormat);
    FreeMediaType(type);
    EXPECT_EQ(U32At(block, 4), uint32_t(c.rate));
    EXPECT_EQ(U32At(block, 12), uint32_t(c.bitrate));
    EXPECT_EQ(block[20], c.channels);

    ASSERT_EQ(graph.RunToEnd(), S_OK);
    const std::vector<Packet> packets = graph.Encoded();
    ASSERT_GT(packets.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(packets[i].data[0], 2 * i + 1) << "header " << i;
      EXPECT_EQ(std::memcmp(packets[i].data.data() + 1, "vorbis", 6), 0);
    }
    EXPECT_EQ(U32At(packets[0].data, 20), uint32_t(c.bitrate)) << "nominal bit rate of the identification header";
    REFERENCE_TIME last = 0;
    for (size_t i = 3; i < packets.size(); ++i) {
      EXPECT_TRUE(packets[i].sync);
      EXPECT_GE(packets[i].start, last);
      EXPECT_GE(packets[i].stop, packets[i].start);
      last = packets[i].start;
    }
    EXPECT_NEAR(double(packets.back().stop), 1e7, 1e5) << "the last packet ends with the input";

    const DecodedAudio decoded = DecodeVorbis(packets);
    EXPECT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.sampleRate, c.rate);
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_NEAR(double(decoded.samples), c.rate, c.rate * 0.05);
  }
}

// Input in WAVE order comes back in WAVE order: the encoder puts each channel where Vorbis
// wants it (centre second, LFE last), the decoder puts it back.
TEST_F(VorbisEncoderTest, SurroundChannelsKeepTheirPlaces) {
  for (int channels : {3, 6, 8}) {
    for (int loud : {1, 2, channels - 1}) {
      EncoderGraph graph(filter_, {PcmType(48000, channels), PcmTone(48000, channels, 0.5, loud)}, u"XForm Out");
      ASSERT_TRUE(graph.Built());
      ASSERT_EQ(graph.RunToEnd(), S_OK);
      const DecodedAudio decoded = DecodeVorbis(graph.Encoded());
      ASSERT_EQ(decoded.channels, channels);
      ASSERT_EQ(decoded.channelRms.size(), size_t(channels));
      for (int c = 0; c < channels; ++c) {
        if (c == loud)
          EXPECT_GT(decoded.channelRms[c], 0.05) << channels << " channels, channel " << c;
        else
          EXPECT_LT(decoded.channelRms[c], 0.02)
              << channels << " channels, channel " << c << " (tone in " << loud << ")";
      }
    }
  }
}

TEST_F(VorbisEncoderTest, BitRateOutsideTheLibrarysRangeIsClampedAndReported) {
  DiagLines diag;
  for (int bitrate : {-1, 5000000}) {
    ASSERT_EQ(CallSlot(settings_.Get(), kSlotBitrate, bitrate), S_OK);
    EncoderGraph graph(filter_, {PcmType(44100, 2), PcmTone(44100, 2, 0.3)}, u"XForm Out");
    ASSERT_TRUE(graph.Built());
    ASSERT_EQ(graph.RunToEnd(), S_OK);
    const std::vector<Packet> packets = graph.Encoded();
    ASSERT_GT(packets.size(), 3u);
    const uint32_t nominal = U32At(packets[0].data, 20);
    EXPECT_GT(nominal, 1000u);
    EXPECT_LT(nominal, 5000000u);
    EXPECT_EQ(DecodeVorbis(packets).error, "");
  }
  EXPECT_TRUE(diag.Has({"encoder: pin \"XForm Out\": SetBitrate", "outside libvorbis's range"}));
  EXPECT_TRUE(diag.Has({"SetBitrate", "-1 bit/s"}));
}

TEST_F(VorbisEncoderTest, ReservedSlotsAndRefusedInput) {
  EXPECT_EQ(CallSlot(settings_.Get(), 3), E_NOTIMPL);
  EXPECT_EQ(CallSlot(settings_.Get(), 4), E_NOTIMPL);
  auto* filter = static_cast<CVorbisEncoderFilter*>(settings_.Get());
  CMediaType eightBit = PcmType(44100, 2);
  reinterpret_cast<WAVEFORMATEX*>(eightBit.Format())->wBitsPerSample = 8;
  CMediaType noChannels = PcmType(44100, 0);
  CMediaType video = Yv12Type(64, 48, 400000);
  for (const CMediaType* type : {&eightBit, &noChannels, &video}) EXPECT_NE(filter->CheckInputType(type), S_OK);
}

TEST_F(VorbisEncoderTest, AnEmptyStreamStillCarriesItsHeaders) {
  EncoderGraph graph(filter_, {PcmType(44100, 2), {}}, u"XForm Out");
  ASSERT_TRUE(graph.Built());
  ASSERT_EQ(graph.RunToEnd(), S_OK);
  const std::vector<Packet> packets = graph.Encoded();
  ASSERT_GE(packets.size(), 3u);
  EXPECT_EQ(packets[2].data[0], 5);
}

// Broadband content (pink-ish noise under a tone, as music is) at the bit rates, channel
// counts and sample rates tasks ask for. Without the rate manager the rate follows the
// content at the quality libvorbis maps the setting to: never much above the setting, a
// large share of it on such content, and more for a higher setting.
TEST(VorbisStreamTest, AverageBitRateFollowsTheSetting) {
  struct Case {
    int rate;
    int channels;
    long bitrate;
  };
  constexpr double kSeconds = 6.0;
  long previousBits = 0;
  for (const Case c : {Case{44100, 2, 64000}, Case{44100, 2, 96000}, Case{44100, 2, 160000}, Case{48000, 1, 48000},
                       Case{22050, 2, 48000}, Case{48000, 6, 256000}}) {
    const long frames = long(kSeconds * c.rate);
    std::vector<int16_t> samples(size_t(frames) * c.channels);
    std::mt19937 random(4242);
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<double> low(size_t(c.channels), 0.0);
    for (long i = 0; i < frames; ++i)
      for (int ch = 0; ch < c.channels; ++ch) {
        low[ch] = 0.9 * low[ch] + 0.1 * noise(random);  // one-pole low-pass: more bass than treble
        const double tone = 4000 * std::sin(2 * M_PI * (220 + 110 * ch) * double(i) / c.rate);
        samples[size_t(i) * c.channels + ch] =
            int16_t(std::clamp(tone + 2 * low[ch] + 0.2 * noise(random), -32767.0, 32767.0));
      }
    VorbisStream stream;
    std::string error;
    ASSERT_TRUE(stream.Open(c.channels, c.rate, c.bitrate, &error)) << error;
    EXPECT_EQ(U32At(stream.Headers()[0], 20), uint32_t(c.bitrate)) << "nominal bit rate of the identification header";
    long bytes = 0;
    const VorbisStream::PacketSink count = [&](const uint8_t*, size_t size, int64_t, int64_t) {
      bytes += long(size);
      return 0L;
    };
    ASSERT_EQ(stream.Write(samples.data(), frames, count), 0);
    ASSERT_EQ(stream.Finish(count), 0);
    const double ratio = bytes * 8.0 / kSeconds / double(c.bitrate);
    const std::string what = std::to_string(c.channels) + " channels at " + std::to_string(c.rate) + " Hz, " +
                             std::to_string(c.bitrate) + " bit/s: " + std::to_string(ratio) + " of the setting";
    EXPECT_LE(ratio, 1.1) << what;
    EXPECT_GE(ratio, 0.5) << what;
    if (c.rate == 44100 && c.channels == 2) {
      EXPECT_GT(bytes * 8, previousBits * kSeconds) << what << ": no more than the lower setting";
      previousBits = long(bytes * 8 / kSeconds);
    }
  }
}

}  // namespace
