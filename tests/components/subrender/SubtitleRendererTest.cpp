// The built-in subtitle renderer in a chain of filters: a video source, subtitle sources
// that push samples in the splitters' subtitle conventions (SubtitleTypes.h), the renderer,
// and a recording sink. Text and bitmap streams, the choice of stream at vtable slots 8 and
// 39, pass-through, and malformed types and data.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "components/subrender/CSubtitleRenderer.h"
#include "platform/com/Com.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/SubtitleTypes.h"
#include "tests/components/postvideo/FontconfigCleanup.h"
#include "tests/components/postvideo/OverlayTestPictures.h"
#include "tests/filterdll/testfilters/CannedSource.h"
#include "tests/filterdll/testfilters/RecordingSink.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using overlaytest::CountChanges;
using overlaytest::TestPicture;
using testfilters::CannedPacket;

namespace {

// Stream times count units of 100 ns, so ten million of them make a second.
constexpr int64_t kSecond = 10'000'000;
// A YV12 picture of this size takes 640 * 360 * 3 / 2 = 345600 bytes.
constexpr int kWidth = 640, kHeight = 360;

// Reads the function pointer at a given place of the object's vtable. The caller passes the object
// itself as the first argument, so this relies on a virtual method being callable as a plain
// function that takes `this` first.
template <class Fn, class I>
Fn Slot(I* object, int slot) {
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot]);
}

// A subtitle media type with a SUBTITLEINFO block followed by `privateData`.
CMediaType SubtitleType(const GUID& subtype, const std::string& privateData, const GUID& major = MEDIATYPE_Subtitle) {
  CMediaType type(major);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_SubtitleInfo);
  BYTE* block = type.AllocFormatBuffer(ULONG(sizeof(SUBTITLEINFO) + privateData.size()));
  auto* info = reinterpret_cast<SUBTITLEINFO*>(block);
  // The offset counts from the start of the format block. With empty private data it equals the
  // block's length, which a pin must still accept.
  info->dwOffset = sizeof(SUBTITLEINFO);
  // Three letters and the terminating zero.
  std::memcpy(info->IsoLang, "chi", 4);
  std::memcpy(block + sizeof(SUBTITLEINFO), privateData.data(), privateData.size());
  type.SetVariableSize();
  return type;
}

// A subtitle sample shown from `start` for `duration` (100 ns).
CannedPacket SubtitlePacket(const std::string& bytes, int64_t start, int64_t duration) {
  return CannedPacket{std::vector<uint8_t>(bytes.begin(), bytes.end()), start, true,
                      testfilters::SampleTimes::StartAndStop, duration};
}

// A source with a single line and no private data. A start of kSecond / 2 and a duration of 5 *
// kSecond / 2 make the line due from 0.5 s to 3 s.
testfilters::CannedSourceConfig TextStream(const std::string& line, int64_t start, int64_t duration) {
  return {SubtitleType(MEDIASUBTYPE_UTF8, ""), {SubtitlePacket(line, start, duration)}};
}

// One DVD subtitle: a white w x h box at (x, y) of a 720 x 576 canvas, shown for 3 s.
struct DvdSubtitle {
  std::string extradata;  // the .idx text: size and palette
  std::vector<uint8_t> packet;
};
// Has libavcodec encode the box, so the test needs no sample file. When the encoder cannot be
// opened or fails, the packet stays empty, and the caller must check for that.
DvdSubtitle EncodeDvdSubtitle(int x, int y, int w, int h) {
  DvdSubtitle out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  // The canvas size has to be set before avcodec_open2, because the encoder writes its extradata
  // from it while opening.
  context->width = 720;
  context->height = 576;
  context->time_base = AVRational{1, 1000};
  if (avcodec_open2(context, codec, nullptr) == 0) {
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_BITMAP;
    rect.x = x, rect.y = y, rect.w = w, rect.h = h, rect.nb_colors = 4;
    // All pixels have index 1, which the palette below makes opaque white; the top byte of an
    // entry is its alpha, so entry 0 is transparent.
    std::vector<uint8_t> indexes(size_t(w) * h, 1);
    uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
    // For a bitmap rectangle data[0] holds the indexes, one byte a pixel, and data[1] the palette.
    // Both point at local memory, so the subtitle must not go to avsubtitle_free, which would free
    // them.
    rect.data[0] = indexes.data();
    rect.linesize[0] = w;
    rect.data[1] = reinterpret_cast<uint8_t*>(palette);
    AVSubtitleRect* rects[1] = {&rect};
    AVSubtitle subtitle{};
    // In milliseconds from the subtitle's start. The encoder puts this into the packet, so the
    // sample needs no duration of its own.
    subtitle.end_display_time = 3000;
    subtitle.num_rects = 1;
    subtitle.rects = rects;
    std::vector<uint8_t> buffer(1 << 20);
    const int size = avcodec_encode_subtitle(context, buffer.data(), int(buffer.size()), &subtitle);
    if (size > 0) out.packet.assign(buffer.begin(), buffer.begin() + size);
    // The extradata belongs to the context and must be copied before the context is freed.
    if (context->extradata) out.extradata.assign(reinterpret_cast<char*>(context->extradata), context->extradata_size);
  }
  avcodec_free_context(&context);
  return out;
}

class SubtitleRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    HRESULT hr = S_OK;
    // The renderer is created directly, without its plugin file. A new object has no reference
    // yet; the query below takes the first one, and filter_ keeps it.
    CUnknown* object = CSubtitleRenderer::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(object);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter_.GetAddressOf())),
              S_OK);
    ASSERT_EQ(filter_.As(&control_), S_OK);
  }
  // The order matters: subtitlePins_ holds plain pointers into subtitleFilters_, so the pins are
  // disconnected before the filters are released, and the renderer's interfaces go before COM is
  // shut down.
  void TearDown() override {
    for (IPin* pin : subtitlePins_) Disconnect(pin);
    subtitleFilters_.clear();
    control_.Reset();
    filter_.Reset();
    CoUninitialize();
  }

  // The n-th input pin (0 the video input), the way the program counts them.
  ComPtr<IPin> InputPinAt(int n) {
    ComPtr<IEnumPins> pins;
    filter_->EnumPins(pins.GetAddressOf());
    ComPtr<IPin> pin;
    ULONG got = 0;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), &got) == S_OK) {
      PIN_DIRECTION dir;
      pin->QueryDirection(&dir);
      // n counts down on input pins alone, so the output pin does not shift the numbering: 1 gives
      // the first subtitle pin wherever the output pin is listed.
      if (dir == PINDIR_INPUT && n-- == 0) return pin;
    }
    return nullptr;
  }
  ComPtr<IPin> OutputPin() {
    ComPtr<IPin> pin;
    filter_->FindPin(u"XForm Out", pin.GetAddressOf());
    return pin;
  }
  // Counts both directions: the video input, the output and the subtitle pins, the free one
  // included.
  int PinCount() {
    ComPtr<IEnumPins> pins;
    filter_->EnumPins(pins.GetAddressOf());
    ComPtr<IPin> pin;
    ULONG got = 0;
    int count = 0;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), &got) == S_OK) ++count;
    return count;
  }

  // Video pictures, flat grey, at these times.
  static std::vector<CannedPacket> Pictures(const std::vector<int64_t>& times) {
    std::vector<CannedPacket> packets;
    // The same flat picture as the tests' `plain`, so a picture that passes unchanged compares
    // equal byte for byte.
    for (int64_t t : times) packets.push_back({TestPicture(kWidth, kHeight, 80).bytes, t, true});
    return packets;
  }

  // Runs a video source through the renderer, with new subtitle sources connected to the
  // next free subtitle pins (earlier ones stay connected, stopped, with what they delivered).
  // The subtitles are all delivered before the first picture. Answers the pictures that came
  // out; the video source and the sink are disconnected again.
  std::vector<testfilters::RecordedSample> RunChain(const std::vector<int64_t>& pictureTimes,
                                                    std::vector<testfilters::CannedSourceConfig> subtitles) {
    testfilters::CannedSourceConfig videoConfig{overlaytest::Yv12Type(kWidth, kHeight), Pictures(pictureTimes)};
    // The video source stops before its first picture until Resume, which gives the subtitles time
    // to arrive.
    videoConfig.holdAt = 0;
    testfilters::CannedSource* video = nullptr;
    ComPtr<IBaseFilter> videoFilter = testfilters::MakeCannedSource(std::move(videoConfig), &video);
    EXPECT_EQ(video->OutputPin()->Connect(InputPinAt(0).Get(), nullptr), S_OK);
    std::vector<IBaseFilter*> newSources;
    std::vector<testfilters::CannedSource*> subtitleSources;
    std::vector<size_t> counts;
    for (auto& config : subtitles) {
      // Taken now, because the config is moved into the source below.
      counts.push_back(config.packets.size());
      testfilters::CannedSource* source = nullptr;
      subtitleFilters_.push_back(testfilters::MakeCannedSource(std::move(config), &source));
      newSources.push_back(subtitleFilters_.back().Get());
      subtitleSources.push_back(source);
      subtitlePins_.push_back(source->OutputPin());
      // Input pin 0 is the video, so the size after the push is the number of the next free
      // subtitle pin: 1 for the first source, 2 for the second.
      EXPECT_EQ(source->OutputPin()->Connect(InputPinAt(int(subtitlePins_.size())).Get(), nullptr), S_OK);
    }
    testfilters::RecordingSink* sink = nullptr;
    ComPtr<IBaseFilter> sinkFilter = testfilters::MakeRecordingSink({}, &sink);
    EXPECT_EQ(OutputPin()->Connect(sink->InputPin(), nullptr), S_OK);

    // Receivers come before sources, since a source may start pushing as soon as it is paused and
    // what lies downstream must be ready. Subtitle sources of earlier calls are not in the list
    // and so do not deliver again.
    std::vector<IBaseFilter*> order = {sinkFilter.Get(), filter_.Get(), videoFilter.Get()};
    order.insert(order.end(), newSources.begin(), newSources.end());
    for (IBaseFilter* f : order) EXPECT_EQ(f->Pause(), S_OK);
    for (IBaseFilter* f : order) EXPECT_EQ(f->Run(0), S_OK);
    EXPECT_TRUE(video->WaitUntilHeld(10000));
    for (size_t i = 0; i < subtitleSources.size(); ++i) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // A source's results grow as its packets are delivered, so the full count means that the
      // renderer has received them all. The deadline turns a stuck delivery into a failed
      // expectation instead of a hang.
      while (subtitleSources[i]->DeliveryResults().size() < counts[i] && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_EQ(subtitleSources[i]->DeliveryResults().size(), counts[i]);
    }
    video->Resume();
    EXPECT_TRUE(sink->WaitForEndOfStream(10000));
    for (IBaseFilter* f : order) EXPECT_EQ(f->Stop(), S_OK);
    // The video source and the sink end with this call, so the renderer must let go of them; the
    // next call connects new ones to the same pins.
    Disconnect(video->OutputPin());
    Disconnect(sink->InputPin());
    return sink->Samples();
  }

  // IPin::Disconnect frees one side only, so the peer is disconnected as well. A pin without a
  // connection has no peer, and that step is skipped.
  static void Disconnect(IPin* pin) {
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf()))) peer->Disconnect();
    pin->Disconnect();
  }

  std::vector<ComPtr<IBaseFilter>> subtitleFilters_;
  std::vector<IPin*> subtitlePins_;  // of subtitleFilters_, connected to the renderer

  static YV12Picture View(std::vector<uint8_t>& bytes) {
    // `bytes` must hold one whole picture with rows of kWidth bytes, as the result is dereferenced
    // at once.
    return *ViewYV12(bytes.data(), bytes.size(), kWidth, kWidth, kHeight);
  }

  ComPtr<IBaseFilter> filter_;
  ComPtr<ISubtitleRendererControl> control_;
};

TEST_F(SubtitleRendererTest, ControlSitsAtSlotsEightAndThirtyNine) {
  ISubtitleRendererControl* c = control_.Get();
  using Select = HRESULT (*)(ISubtitleRendererControl*, INT);
  using Show = HRESULT (*)(ISubtitleRendererControl*, BOOL);
  // A new renderer has one subtitle pin, so 0 is in range though nothing is connected. -1 chooses
  // no stream and is accepted too.
  EXPECT_EQ(Slot<Select>(c, 8)(c, 0), S_OK) << "the free first subtitle pin";
  EXPECT_EQ(Slot<Select>(c, 8)(c, 5), E_INVALIDARG) << "no sixth subtitle pin";
  EXPECT_EQ(Slot<Select>(c, 8)(c, -1), S_OK);
  EXPECT_EQ(Slot<Show>(c, 39)(c, TRUE), S_OK);
  // Slots 0 to 2 are IUnknown's. The others below 39, except 8, must answer E_NOTIMPL, so a method
  // added or moved in the interface shows up here.
  for (int slot = 3; slot < 39; ++slot) {
    if (slot != 8) {
      EXPECT_EQ((Slot<HRESULT (*)(ISubtitleRendererControl*)>(c, slot)(c)), E_NOTIMPL) << slot;
    }
  }
}

// A text stream: drawn in the lower part while its line is due, nowhere else.
TEST_F(SubtitleRendererTest, DrawsTheChosenTextStreamWhileItsLineIsDue) {
  // The line is due from 0.5 s to 3 s: the picture at 0 comes before it, those at 1 s and 2 s lie
  // inside, and the one at 4 s comes after.
  const std::vector<int64_t> times = {0, kSecond, 2 * kSecond, 4 * kSecond};
  // The video input, the output and one free subtitle pin.
  ASSERT_EQ(PinCount(), 3);
  ASSERT_EQ(control_->SetSubtitlesShown(TRUE), S_OK);
  ASSERT_EQ(control_->SelectSubtitleStream(0), S_OK);
  auto samples = RunChain(times, {TextStream("中文字幕 Subtitle", kSecond / 2, 5 * kSecond / 2)});
  EXPECT_EQ(PinCount(), 4) << "a new free subtitle pin";
  ASSERT_EQ(samples.size(), times.size());
  TestPicture plain(kWidth, kHeight, 80);
  // The lower third, from row 240 to row 360.
  const RECT lower{0, kHeight * 2 / 3, kWidth, kHeight};
  EXPECT_EQ(samples[0].data, plain.bytes) << "before the line";
  for (size_t i : {size_t(1), size_t(2)}) {
    const overlaytest::ChangeCount changes = CountChanges(plain.view, View(samples[i].data), lower);
    EXPECT_GT(changes.inside, 300) << i;
    EXPECT_EQ(changes.outside, 0) << i;
  }
  EXPECT_EQ(samples[3].data, plain.bytes) << "after the line";
  // Drawing must leave the start times alone, on changed and unchanged pictures alike.
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].start, times[i]);
}

// Two streams, text on the first pin and a DVD bitmap on the second: only the chosen one
// is drawn, and with none chosen or drawing off every picture passes unchanged.
TEST_F(SubtitleRendererTest, DrawsOnlyTheChosenStreamOrPassesThrough) {
  const DvdSubtitle dvd = EncodeDvdSubtitle(72, 58, 144, 58);  // a tenth of the canvas in from the corner
  ASSERT_FALSE(dvd.packet.empty());
  auto streams = [&] {
    std::vector<testfilters::CannedSourceConfig> configs;
    configs.push_back(TextStream("Text line 文字", 0, 10 * kSecond));
    // The duration of 0 leaves the length to the packet, which carries its own 3 s.
    configs.push_back({SubtitleType(MEDIASUBTYPE_VOBSUB, dvd.extradata),
                       {SubtitlePacket(std::string(dvd.packet.begin(), dvd.packet.end()), 0, 0)}});
    return configs;
  };
  // The text is due at both times, the DVD subtitle only at the first, so the second picture shows
  // whether the bitmap is taken away again.
  const std::vector<int64_t> times = {kSecond, 5 * kSecond};
  TestPicture plain(kWidth, kHeight, 80);
  // From canvas to picture: 72 * 640 / 720 = 64 and 144 * 640 / 720 = 128 across, and 58 * 360 /
  // 576 = 36.25, taken as 36, down.
  const RECT box{64, 36, 64 + 128, 36 + 36};  // the DVD box on a 640 x 360 picture

  ASSERT_EQ(control_->SelectSubtitleStream(2), E_INVALIDARG) << "no third subtitle pin yet";
  ASSERT_EQ(control_->SelectSubtitleStream(1), E_INVALIDARG) << "no second subtitle pin yet";
  ASSERT_EQ(control_->SelectSubtitleStream(0), S_OK);
  // Kept as the reference for the last part, where the text stream is chosen again.
  const auto firstRun = RunChain(times, streams());
  // The three pins of a new renderer and one more for each of the two streams connected.
  EXPECT_EQ(PinCount(), 5);
  ASSERT_EQ(control_->SelectSubtitleStream(1), S_OK);
  auto samples = RunChain(times, {});  // what the subtitle pins stored, drawn again
  ASSERT_EQ(samples.size(), 2u);
  const overlaytest::ChangeCount first = CountChanges(plain.view, View(samples[0].data), box);
  // Half the area of the box, 2304, leaves room for edges softened by scaling.
  EXPECT_GT(first.inside, 128 * 36 / 2) << "the DVD box, scaled to the picture";
  EXPECT_EQ(first.outside, 0) << "and not the text stream";
  EXPECT_EQ(samples[1].data, plain.bytes) << "the DVD subtitle lasts 3 s";

  ASSERT_EQ(control_->SetSubtitlesShown(FALSE), S_OK);
  for (const auto& sample : RunChain(times, {})) EXPECT_EQ(sample.data, plain.bytes);
  // Drawing goes on again first, so that the next run passes unchanged because of the choice of -1
  // alone.
  ASSERT_EQ(control_->SetSubtitlesShown(TRUE), S_OK);
  ASSERT_EQ(control_->SelectSubtitleStream(-1), S_OK);
  for (const auto& sample : RunChain(times, {})) EXPECT_EQ(sample.data, plain.bytes);
  ASSERT_EQ(control_->SelectSubtitleStream(0), S_OK);
  auto text = RunChain(times, {});
  // Equal bytes show that neither the other choices nor the runs between them altered the stored
  // text.
  EXPECT_EQ(text[0].data, firstRun[0].data) << "the text stream again";
  EXPECT_GT(CountChanges(plain.view, View(text[0].data), RECT{0, 240, 640, 360}).inside, 100);
}

// Types a subtitle pin must refuse, and streams of noise that must not break the renderer.
TEST_F(SubtitleRendererTest, RefusesMalformedTypesAndSurvivesNoise) {
  CMediaType offsetBeyondEnd = SubtitleType(MEDIASUBTYPE_ASS, "[Script Info]");
  // One past the largest offset allowed: an offset equal to the length only means empty private
  // data, as in TextStream.
  reinterpret_cast<SUBTITLEINFO*>(offsetBeyondEnd.Format())->dwOffset = offsetBeyondEnd.FormatLength() + 1;
  CMediaType shortBlock = SubtitleType(MEDIASUBTYPE_UTF8, "");
  // Replaces the block with one of 8 bytes and leaves the format type as it was, so the length is
  // what must get the type refused.
  shortBlock.AllocFormatBuffer(8);
  const struct {
    const char* what;
    CMediaType type;
  } refused[] = {
      {"private data offset beyond the block", offsetBeyondEnd},
      {"block shorter than SUBTITLEINFO", shortBlock},
      {"unknown subtitle subtype", SubtitleType(MEDIASUBTYPE_YV12, "")},
      {"a libavcodec id that is no subtitle codec", SubtitleType(LavSubtitleSubtype(AV_CODEC_ID_H264), "")},
      {"audio", SubtitleType(MEDIASUBTYPE_UTF8, "", MEDIATYPE_Audio)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // QueryAccept asks without connecting, so the pin stays free for the next type. It may refuse
    // with S_FALSE, which is a success code, hence the comparison with S_OK.
    EXPECT_NE(InputPinAt(1)->QueryAccept(&c.type), S_OK);
  }

  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(11);
  auto noise = [&](size_t n) {
    std::string bytes(n, '\0');
    for (char& b : bytes) b = char(random());
    return bytes;
  };
  std::vector<testfilters::CannedSourceConfig> streams;
  for (const GUID& subtype :
       {MEDIASUBTYPE_UTF8, MEDIASUBTYPE_ASS, MEDIASUBTYPE_VOBSUB, LavSubtitleSubtype(AV_CODEC_ID_HDMV_PGS_SUBTITLE),
        LavSubtitleSubtype(AV_CODEC_ID_DVB_SUBTITLE)}) {
    // The SUBTITLEINFO block itself is well formed, so the pin accepts the type and the noise gets
    // as far as the code that reads private data.
    testfilters::CannedSourceConfig config{SubtitleType(subtype, noise(64)), {}};
    // Sizes run from 1 to 1 + 19 * 37 = 704 bytes. Starts are 0.1 s apart and each packet lasts 1
    // s, so many are due at the same time.
    for (int i = 0; i < 20; ++i) config.packets.push_back(SubtitlePacket(noise(1 + i * 37), i * kSecond / 10, kSecond));
    streams.push_back(std::move(config));
  }
  // A text major type with no subtype must be accepted as well; it makes the sixth stream.
  streams.push_back({SubtitleType(GUID_NULL, "", MEDIATYPE_Text), {SubtitlePacket(noise(200), 0, kSecond)}});
  const std::vector<int64_t> times = {0, kSecond / 2, kSecond};
  auto first = RunChain(times, std::move(streams));
  EXPECT_EQ(first.size(), times.size());
  // Five subtypes and the text stream. Each is chosen in turn and drawn from what the first run
  // left in the renderer, as no subtitles are sent again.
  for (int stream = 0; stream < 6; ++stream) {
    SCOPED_TRACE(stream);
    ASSERT_EQ(control_->SelectSubtitleStream(stream), S_OK);
    const auto samples = RunChain(times, {});
    ASSERT_EQ(samples.size(), times.size());
    // Noise may or may not draw something, so only the count and the size of the pictures are
    // checked, not their content.
    for (const auto& sample : samples) EXPECT_EQ(sample.data.size(), size_t(kWidth) * kHeight * 3 / 2);
  }
}

}  // namespace
