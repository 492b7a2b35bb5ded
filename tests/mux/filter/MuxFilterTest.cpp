// The mux filter in process: its pins, the answers of its type and buffer negotiation,
// IORXMuxFilter, and runs from canned sources into a recording sink whose samples are
// reassembled at their byte offsets and read back with the ORX reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "mux/filter/CORXMuxFilter.h"
#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "tests/filterdll/testfilters/DisconnectPins.h"
#include "tests/filterdll/testfilters/RecordingSink.h"
#include "tests/mux/filter/MuxFilterFixtures.h"
#include "tools/orxinfo/OrxReader.h"

using namespace muxfiltertest;
using testfilters::CannedSource;
using testfilters::CannedSourceConfig;
using testfilters::RecordingSink;

namespace {

constexpr int kWaitMs = 10000;

class MuxFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    Reset();
  }
  void TearDown() override {
    Release();
    CoUninitialize();
  }

  // A new filter with nothing connected (tables run one case per filter).
  void Reset() {
    Release();
    HRESULT hr = E_FAIL;
    CUnknown* object = CORXMuxFilter::CreateInstance(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter_.GetAddressOf())),
              S_OK);
    mux_ = static_cast<CORXMuxFilter*>(object);
    ASSERT_EQ(filter_.As(&control_), S_OK);
  }

  // Stops the filters and disconnects the mux from its sources and sink: pins connected
  // without a graph hold their peers, so the filters would otherwise keep each other alive.
  void Release() {
    if (chain_) chain_->Stop();
    if (filter_) filter_->Stop();
    for (auto& source : sources_) source->Stop();
    testfilters::DisconnectPins(filter_.Get());
    chain_.reset();
    sources_.clear();
    sink_ = nullptr;
    control_.Reset();
    filter_.Reset();
    mux_ = nullptr;
  }

  // Waits until the sink has received `size` bytes of file.
  bool WaitForFileSize(size_t size) {
    for (int i = 0; i < kWaitMs / 10; ++i) {
      if (sink_->FileBytes().size() >= size) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits until the source has delivered nothing new for 200 ms (it blocks inside Receive,
  // or it is done) and answers how many packets it delivered.
  static size_t WaitUntilDeliveriesStop(CannedSource* source) {
    size_t delivered = 0;
    for (int quiet = 0, i = 0; quiet < 20 && i < kWaitMs / 10; ++i) {
      const size_t now = source->DeliveryResults().size();
      quiet = now == delivered ? quiet + 1 : 0;
      delivered = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return delivered;
  }

  // Connects a canned source to input `pin` of the mux.
  HRESULT Feed(int pin, CannedSourceConfig config, CannedSource** self = nullptr) {
    ComPtr<IBaseFilter> source = testfilters::MakeCannedSource(std::move(config), self);
    sources_.push_back(source);
    return PinAt(source.Get(), 0)->Connect(PinAt(filter_.Get(), pin).Get(), nullptr);
  }

  // Connects the output to a recording sink and builds the chain of all filters.
  void Sink(testfilters::RecordingSinkConfig config = {}) {
    ComPtr<IBaseFilter> sink = testfilters::MakeRecordingSink(config, &sink_);
    ASSERT_EQ(PinAt(filter_.Get(), 2)->Connect(sink_->InputPin(), nullptr), S_OK);
    std::vector<ComPtr<IBaseFilter>> all = sources_;
    all.push_back(filter_);
    all.push_back(sink);
    chain_ = std::make_unique<FilterChain>(all);
  }

  // Runs until the mux has delivered end of stream, stops, and reads the file back.
  OrxFile RunToEnd() {
    EXPECT_EQ(chain_->Pause(), S_OK);
    EXPECT_EQ(chain_->Run(), S_OK);
    EXPECT_TRUE(sink_->WaitForEndOfStream(kWaitMs));
    EXPECT_EQ(chain_->Stop(), S_OK);
    return ReadBack();
  }

  OrxFile ReadBack() {
    bytes_ = sink_->FileBytes();
    return ReadOrxFile(OrxMemorySource(bytes_));
  }

  ComPtr<IBaseFilter> filter_;
  ComPtr<IORXMuxFilter> control_;
  CORXMuxFilter* mux_ = nullptr;  // the object filter_ holds
  std::vector<ComPtr<IBaseFilter>> sources_;
  RecordingSink* sink_ = nullptr;
  std::unique_ptr<FilterChain> chain_;
  std::vector<uint8_t> bytes_;
};

std::u16string PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

TEST_F(MuxFilterTest, HasTwoInputsAndOneOutputInOrder) {
  EXPECT_EQ(mux_->GetPinCount(), 3);
  const struct {
    int n;
    const char16_t* name;
    PIN_DIRECTION direction;
  } pins[] = {{0, u"1", PINDIR_INPUT}, {1, u"2", PINDIR_INPUT}, {2, u"ORX Stream", PINDIR_OUTPUT}};
  for (const auto& p : pins) {
    CBasePin* pin = mux_->GetPin(p.n);
    ASSERT_TRUE(pin) << p.n;
    EXPECT_EQ(PinName(pin), p.name);
    EXPECT_EQ(pin->Direction(), p.direction);
  }
  EXPECT_EQ(mux_->GetPin(3), nullptr);
  EXPECT_EQ(mux_->GetPin(-1), nullptr);
  ComPtr<IPin> found;
  ASSERT_EQ(filter_->FindPin(u"2", found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), static_cast<IPin*>(mux_->GetPin(1)));
}

TEST_F(MuxFilterTest, OutputProposesOnlyAByteStream) {
  const struct {
    int position;
    HRESULT expected;
  } cases[] = {{0, S_OK}, {1, VFW_S_NO_MORE_ITEMS}, {2, VFW_S_NO_MORE_ITEMS}, {-1, VFW_S_NO_MORE_ITEMS}};
  for (const auto& c : cases) {
    CMediaType type;
    EXPECT_EQ(mux_->GetOutputType(c.position, &type), c.expected) << c.position;
    if (c.expected == S_OK) {
      EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
      EXPECT_EQ(type.subtype, GUID_NULL);
      EXPECT_EQ(type.FormatLength(), 0u);
    }
  }
  const struct {
    const char* what;
    GUID major;
    HRESULT expected;
  } checks[] = {{"stream", MEDIATYPE_Stream, S_OK},
                {"video", MEDIATYPE_Video, VFW_E_TYPE_NOT_ACCEPTED},
                {"none", GUID_NULL, VFW_E_TYPE_NOT_ACCEPTED}};
  for (const auto& c : checks) {
    CMediaType type(c.major);
    EXPECT_EQ(mux_->CheckOutputType(&type), c.expected) << c.what;
  }
}

TEST_F(MuxFilterTest, AsksTheAllocatorForAtLeastFiveBuffersOfAMegabyte) {
  const struct {
    const char* what;
    ALLOCATOR_PROPERTIES request;
    ALLOCATOR_PROPERTIES expected;
  } cases[] = {
      {"downstream wants 2 x 64 KiB", {2, 65536, 16, 0}, {5, 1024000, 1, 0}},
      {"downstream wants more", {8, 2000000, 4, 0}, {8, 2000000, 1, 0}},
      {"exactly the minimum", {5, 1024000, 1, 0}, {5, 1024000, 1, 0}},
  };
  for (const auto& c : cases) {
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               reinterpret_cast<void**>(allocator.GetAddressOf())),
              S_OK);
    ALLOCATOR_PROPERTIES request = c.request;
    EXPECT_EQ(mux_->DecideOutputBufferSize(allocator.Get(), &request), S_OK) << c.what;
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->GetProperties(&actual), S_OK);
    EXPECT_EQ(actual.cBuffers, c.expected.cBuffers) << c.what;
    EXPECT_EQ(actual.cbBuffer, c.expected.cbBuffer) << c.what;
    EXPECT_EQ(actual.cbAlign, c.expected.cbAlign) << c.what;
  }
}

TEST_F(MuxFilterTest, ConnectsOneVideoAndAnyNumberOfAudioInputs) {
  const struct {
    const char* what;
    CMediaType first;
    CMediaType second;
    HRESULT secondResult;
  } cases[] = {
      {"video and audio", H264Type(64, 48, 400000), VorbisType(44100, 2), S_OK},
      {"two audio", VorbisType(44100, 2), VorbisType(22050, 1), S_OK},
      {"two video", Vp8Type(64, 48, 400000), H264Type(64, 48, 400000), VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const auto& c : cases) {
    Reset();
    EXPECT_EQ(Feed(0, {c.first, Synthetic(1)}), S_OK) << c.what;
    EXPECT_EQ(Feed(1, {c.second, Synthetic(1)}), c.secondResult) << c.what;
  }
}

TEST_F(MuxFilterTest, InputOfNeitherAudioNorVideoConnectsButCannotPause) {
  ASSERT_EQ(Feed(0, {MakeType(MEDIATYPE_Stream, GUID_NULL, GUID_NULL, {}), Synthetic(1)}), S_OK);
  Sink();
  EXPECT_EQ(filter_->Pause(), E_FAIL);
  FILTER_STATE state = State_Running;
  ASSERT_EQ(filter_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(MuxFilterTest, WritesVideoAndVorbisWithCodecNamesAsByteOffsetSamples) {
  const auto video = orxtest::EncodeH264(64, 48, 10, 25, 5);
  const auto audio = orxtest::EncodeVorbis(44100, 2, 0.4);
  ASSERT_EQ(Feed(0, {H264Type(64, 48, 400000), Canned(video)}), S_OK);
  ASSERT_EQ(Feed(1, {VorbisType(44100, 2), Canned(audio)}), S_OK);
  const MuxCodecNames names = Names("H264", "VORBIS");
  ASSERT_EQ(control_->SetCodecNames(&names), S_OK);
  Sink();

  const OrxFile file = RunToEnd();
  EXPECT_TRUE(file.Valid()) << (file.violations.empty() ? "" : file.violations[0].message);
  EXPECT_TRUE(file.finished);
  ASSERT_EQ(file.streams.size(), 2u);
  EXPECT_EQ(file.streams[0].Name(), "H264");
  EXPECT_EQ(file.streams[1].Name(), "VORBIS");
  GUID subtype{};
  std::memcpy(&subtype, file.streams[0].subtype.data(), 16);
  EXPECT_EQ(subtype, kMuxSubtypeH264) << "the encoder's own subtype is written as H.264";
  EXPECT_EQ(file.streams[0].packets, video.size());
  EXPECT_EQ(file.streams[1].packets, audio.size());
  EXPECT_EQ(sink_->EndOfStreamCount(), 1);

  // Every sample carries its byte range. The file is written front to back, then its head
  // region (up to the data chunk's first packet) is rewritten from offset 0.
  const auto samples = sink_->Samples();
  size_t rewrite = 1;
  while (rewrite < samples.size() && samples[rewrite].start != 0) ++rewrite;
  ASSERT_LT(rewrite, samples.size()) << "no rewrite of the head";
  const auto contiguous = [&](size_t from, size_t to) {
    int64_t next = 0;
    for (size_t i = from; i < to; ++i) {
      EXPECT_EQ(samples[i].timeResult, S_OK);
      EXPECT_EQ(samples[i].start, next) << "sample " << i;
      EXPECT_EQ(samples[i].stop, samples[i].start + int64_t(samples[i].data.size()));
      next = samples[i].stop;
    }
    return uint64_t(next);
  };
  EXPECT_EQ(contiguous(0, rewrite), file.fileSize);
  EXPECT_EQ(contiguous(rewrite, samples.size()), file.dataOffset + 24);
}

TEST_F(MuxFilterTest, AudioOnlyOnTheSecondInputIsStreamOne) {
  ASSERT_EQ(Feed(1, {VorbisType(44100, 2), Canned(orxtest::EncodeVorbis(44100, 2, 0.2))}), S_OK);
  Sink();
  const OrxFile file = RunToEnd();
  EXPECT_TRUE(file.Valid());
  ASSERT_EQ(file.streams.size(), 1u);
  EXPECT_EQ(file.streams[0].number, 1);
  EXPECT_EQ(file.streams[0].kind, 2);
  EXPECT_TRUE(file.index.empty());
}

TEST_F(MuxFilterTest, SplitsALargeWriteIntoSamplesOfTheBufferSize) {
  std::vector<testfilters::CannedPacket> big = {{std::vector<uint8_t>(1500000, 0x5A), 0, true},
                                                {std::vector<uint8_t>(10, 1), 400000, true}};
  ASSERT_EQ(Feed(0, {H264Type(64, 48, 400000), big}), S_OK);
  Sink();
  const OrxFile file = RunToEnd();
  EXPECT_TRUE(file.Valid());
  ASSERT_EQ(file.packets.size(), 2u);
  EXPECT_EQ(file.packets[0].PayloadSize(), 1500000u);
  size_t largest = 0;
  for (const auto& s : sink_->Samples()) largest = std::max(largest, s.data.size());
  EXPECT_EQ(largest, 1024000u);
}

TEST_F(MuxFilterTest, TimeOffsetsApplyPerInput) {
  const struct {
    uint32_t index;
    HRESULT expected;
  } cases[] = {{0, S_OK}, {1, S_OK}, {2, E_FAIL}, {0xFFFFFFFFu, E_FAIL}};
  for (const auto& c : cases) EXPECT_EQ(control_->SetStreamTimeOffset(c.index, 7), c.expected) << c.index;

  ASSERT_EQ(control_->SetStreamTimeOffset(0, 50000000), S_OK);   // +5 s on "1"
  ASSERT_EQ(control_->SetStreamTimeOffset(1, -10000000), S_OK);  // -1 s on "2"
  ASSERT_EQ(Feed(0, {H264Type(64, 48, 400000), Synthetic(3)}), S_OK);
  auto audio = Synthetic(2);
  audio[1].times = testfilters::SampleTimes::StartOnly;  // a start time alone counts too
  ASSERT_EQ(Feed(1, {VorbisType(44100, 2), audio}), S_OK);
  Sink();
  const OrxFile file = RunToEnd();
  ASSERT_TRUE(file.Valid());
  std::vector<int64_t> video, sound;
  for (const auto& p : file.packets) (p.stream == 0 ? video : sound).push_back(p.time);
  EXPECT_EQ(video, (std::vector<int64_t>{50000000, 50400000, 50800000}));
  EXPECT_EQ(sound, (std::vector<int64_t>{-10000000, -9600000}));
}

TEST_F(MuxFilterTest, HeaderFlagsComeFromTheUpstreamEncoderSettings) {
  using testfilters::EncoderSettingsAnswer;
  const struct {
    const char* what;
    std::optional<EncoderSettingsAnswer> video;
    std::optional<EncoderSettingsAnswer> audio;
    uint8_t expected;
  } cases[] = {
      {"no settings interface", std::nullopt, std::nullopt, 0},
      {"video encoder's field", EncoderSettingsAnswer{0x5A, S_OK}, std::nullopt, 0x5A},
      {"only the low byte is written", EncoderSettingsAnswer{0x1234, S_OK}, std::nullopt, 0x34},
      {"a call that does not answer S_OK", EncoderSettingsAnswer{0x5A, S_FALSE}, std::nullopt, 0},
      {"the larger of two inputs", EncoderSettingsAnswer{3, S_OK}, EncoderSettingsAnswer{9, S_OK}, 9},
      {"negative values lose to 0", EncoderSettingsAnswer{-1, S_OK}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    Reset();
    ASSERT_EQ(Feed(0, {H264Type(64, 48, 400000), Synthetic(1), true, c.video}), S_OK);
    ASSERT_EQ(Feed(1, {VorbisType(44100, 2), Synthetic(1), true, c.audio}), S_OK);
    Sink();
    EXPECT_EQ(RunToEnd().headerFlags, c.expected) << c.what;
  }
}

// How a run ends decides whether the final rewrite reaches the sink: Abort while running
// and a Stop after every input ended finish the file; a Stop before that, without Abort,
// leaves it unfinished because the output allocator is already decommitted.
TEST_F(MuxFilterTest, EndingARun) {
  enum class Ending { AbortWhileRunning, StopAfterAllEnded, StopEarly };
  const struct {
    const char* what;
    Ending ending;
    bool finished;
  } cases[] = {
      {"Abort during the run, then Stop", Ending::AbortWhileRunning, true},
      {"Stop after all inputs ended", Ending::StopAfterAllEnded, true},
      {"Stop early without Abort", Ending::StopEarly, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    const bool held = c.ending != Ending::StopAfterAllEnded;
    CannedSource* video = nullptr;
    const auto encoded = orxtest::EncodeH264(64, 48, 8, 25, 4);
    CannedSourceConfig config{H264Type(64, 48, 400000), Canned(encoded)};
    if (held) config.holdAt = 4;
    ASSERT_EQ(Feed(0, config, &video), S_OK);
    const MuxCodecNames names = Names("H264", "");
    ASSERT_EQ(control_->SetCodecNames(&names), S_OK);
    Sink();
    ASSERT_EQ(chain_->Pause(), S_OK);
    ASSERT_EQ(chain_->Run(), S_OK);
    if (held) {
      ASSERT_TRUE(video->WaitUntilHeld(kWaitMs));
      // Let the four packets before the hold reach the file: the head (header, one
      // video stream chunk, data chunk head) and four packets with their headers.
      size_t size = 86 + 157 + 24;
      for (size_t i = 0; i < 4; ++i) size += 16 + encoded[i].data.size();
      ASSERT_TRUE(WaitForFileSize(size));
    }
    if (c.ending == Ending::AbortWhileRunning) {
      ASSERT_EQ(control_->Abort(), S_OK);
      EXPECT_EQ(sink_->EndOfStreamCount(), 1) << "Abort finishes the file at once";
      video->Resume();  // the rest arrives after Abort and is dropped
      for (int i = 0; i < 200 && video->DeliveryResults().size() < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (HRESULT hr : video->DeliveryResults()) EXPECT_EQ(hr, S_OK);
      MuxCodecNames cleared = Names("x", "y");
      const MuxCodecNames zero{};
      ASSERT_EQ(control_->GetCodecNames(&cleared), S_OK);
      EXPECT_EQ(std::memcmp(&cleared, &zero, sizeof(cleared)), 0) << "Abort clears the names";
    }
    if (c.ending == Ending::StopAfterAllEnded) {
      ASSERT_TRUE(sink_->WaitForEndOfStream(kWaitMs));
    }
    ASSERT_EQ(chain_->Stop(), S_OK);

    const OrxFile file = ReadBack();
    EXPECT_EQ(file.finished, c.finished);
    if (c.finished) {
      EXPECT_TRUE(file.Valid()) << (file.violations.empty() ? "" : file.violations[0].message);
      int headWrites = 0;
      for (const auto& s : sink_->Samples()) headWrites += s.start == 0;
      EXPECT_EQ(headWrites, 2) << "the head is written once and rewritten once";
      EXPECT_EQ(sink_->EndOfStreamCount(), 1);
      EXPECT_EQ(file.packets.size(), held ? 4u : 8u);
    }
  }
}

// A paused graph stands still at the mux as a graph with a renderer would: a remux graph
// has none, and without the hold it ran to its end while "paused". Running it lets the
// packets on; stopping it releases the producer waiting at the mux.
TEST_F(MuxFilterTest, APausedGraphHoldsItsPacketsUntilRunOrStop) {
  for (const bool run : {true, false}) {
    SCOPED_TRACE(run ? "then Run" : "then Stop");
    Reset();
    CannedSource* video = nullptr;
    const auto encoded = orxtest::EncodeH264(64, 48, 8, 25, 4);
    ASSERT_EQ(Feed(0, {H264Type(64, 48, 400000), Canned(encoded)}, &video), S_OK);
    const MuxCodecNames names = Names("H264", "");
    ASSERT_EQ(control_->SetCodecNames(&names), S_OK);
    Sink();
    ASSERT_EQ(chain_->Pause(), S_OK);
    const size_t head = 86 + 157 + 24;  // header, one video stream chunk, data chunk head
    ASSERT_TRUE(WaitForFileSize(head));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink_->FileBytes().size(), head) << "a packet passed the paused mux";
    EXPECT_TRUE(video->DeliveryResults().empty()) << "the first delivery waits at the mux";
    if (run) {
      ASSERT_EQ(chain_->Run(), S_OK);
      ASSERT_TRUE(sink_->WaitForEndOfStream(kWaitMs));
      ASSERT_EQ(chain_->Stop(), S_OK);
      EXPECT_EQ(ReadBack().packets.size(), 8u);
    } else {
      ASSERT_EQ(chain_->Stop(), S_OK);  // returns: the waiting producer is let go
    }
  }
}

TEST_F(MuxFilterTest, InputPinAnswersOutsideARun) {
  ASSERT_EQ(Feed(0, {H264Type(64, 48, 400000), Synthetic(1)}), S_OK);
  ComPtr<IPin> connected = PinAt(filter_.Get(), 0);
  ComPtr<IPin> unconnected = PinAt(filter_.Get(), 1);
  EXPECT_EQ(unconnected->BeginFlush(), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(unconnected->EndFlush(), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(connected->EndOfStream(), VFW_E_WRONG_STATE) << "stopped";
  ComPtr<IPin> output = PinAt(filter_.Get(), 2);
  EXPECT_EQ(output->EndOfStream(), E_UNEXPECTED);
  EXPECT_EQ(output->BeginFlush(), E_UNEXPECTED);
}

// A producer blocked in the engine (its stream's packets all queued while the other input
// holds back) is released by a flush of its pin and told VFW_E_WRONG_STATE, the code of a
// stopping filter that upstream ends its branch on without reporting a failed run; the run
// can still be ended with Abort.
TEST_F(MuxFilterTest, FlushReleasesABlockedProducer) {
  CannedSource* video = nullptr;
  CannedSource* audio = nullptr;
  ASSERT_EQ(Feed(0, {H264Type(64, 48, 400000), Synthetic(60)}, &video), S_OK);
  CannedSourceConfig held{VorbisType(44100, 2), Synthetic(3)};
  held.holdAt = 0;
  ASSERT_EQ(Feed(1, held, &audio), S_OK);
  Sink();
  ASSERT_EQ(chain_->Pause(), S_OK);
  ASSERT_EQ(chain_->Run(), S_OK);
  ASSERT_TRUE(audio->WaitUntilHeld(kWaitMs));
  // Wait until the video source stalls inside Receive.
  const size_t delivered = WaitUntilDeliveriesStop(video);
  ASSERT_LT(delivered, 60u) << "the video source never blocked";

  ComPtr<IPin> pin = PinAt(filter_.Get(), 0);
  EXPECT_EQ(pin->BeginFlush(), S_OK);
  for (int i = 0; i < kWaitMs / 10 && video->DeliveryResults().size() == delivered; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto results = video->DeliveryResults();
  ASSERT_GT(results.size(), delivered) << "the flush did not release the producer";
  EXPECT_EQ(results[delivered], VFW_E_WRONG_STATE);
  EXPECT_EQ(pin->EndFlush(), S_OK);

  audio->Resume();
  EXPECT_EQ(control_->Abort(), S_OK);
  EXPECT_EQ(chain_->Stop(), S_OK);
  EXPECT_TRUE(ReadBack().finished);
}

// A seek of a running graph flushes the mux's inputs: after the flush the input takes the
// new segment's packets again, its producer waiting for free packets as before instead of
// being refused once the packets free at the flush run out, and the run ends normally.
TEST_F(MuxFilterTest, AfterAFlushTheInputTakesTheNewSegment) {
  CannedSource* video = nullptr;
  CannedSource* audio = nullptr;
  CannedSourceConfig videoConfig{H264Type(64, 48, 400000), Synthetic(60)};
  videoConfig.holdAt = 1;
  ASSERT_EQ(Feed(0, videoConfig, &video), S_OK);
  CannedSourceConfig audioConfig{VorbisType(44100, 2), Synthetic(60)};
  audioConfig.holdAt = 0;
  ASSERT_EQ(Feed(1, audioConfig, &audio), S_OK);
  Sink();
  ASSERT_EQ(chain_->Pause(), S_OK);
  ASSERT_EQ(chain_->Run(), S_OK);
  ASSERT_TRUE(video->WaitUntilHeld(kWaitMs));
  ASSERT_TRUE(audio->WaitUntilHeld(kWaitMs));

  ComPtr<IPin> pin = PinAt(filter_.Get(), 0);
  EXPECT_EQ(pin->BeginFlush(), S_OK);
  EXPECT_EQ(pin->EndFlush(), S_OK);
  video->Resume();
  // The video producer fills its stream's 20 packets and waits: audio holds the writer back.
  WaitUntilDeliveriesStop(video);
  audio->Resume();
  ASSERT_TRUE(sink_->WaitForEndOfStream(kWaitMs));
  EXPECT_EQ(chain_->Stop(), S_OK);
  const auto results = video->DeliveryResults();
  ASSERT_EQ(results.size(), 60u);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], S_OK) << "video packet " << i;
  const OrxFile file = ReadBack();
  EXPECT_TRUE(file.Valid());
  size_t videoPackets = 0;
  for (const auto& p : file.packets) videoPackets += p.stream == 0;
  EXPECT_EQ(videoPackets, 59u) << "every packet but the flushed first one";
}

}  // namespace
