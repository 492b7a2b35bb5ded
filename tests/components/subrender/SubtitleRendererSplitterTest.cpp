// The subtitle renderer behind the real splitter and decoder, built as the program builds
// its graph, with every subtitle pin of the splitter connected in order: the pictures while
// a line is due differ from the same graph's pictures with drawing off, the others are
// identical. This is the agreement on subtitle media types and times between the splitter
// and the renderer, for a generated clip (SubRip, "你好" over its two seconds) and, when the
// shared samples are there, a clip with a SubRip and an ASS track. With the subtitle
// path held up (a relay that sleeps on every subtitle, as a descheduled delivery thread
// would), every picture while the line is due still carries it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <thread>

#include "components/subrender/SubtitleRendererInterface.h"
#include "platform/com/Com.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/StreamDelivery.h"
#include "platform/dshow/TransInPlaceFilter.h"
#include "tests/components/postvideo/FontconfigCleanup.h"
#include "tests/components/support/CountingSink.h"
#include "tests/components/support/TestGraph.h"
#include "tests/support/DiagRecorder.h"

namespace {

constexpr CLSID kMatroskaSplitter = MakeGuid("0A68C3B5-9164-4A54-AFAF-995B2FF0E0D4");
constexpr CLSID kGeneralVideoDecoder = MakeGuid("04FE9017-F873-410E-871E-AB91661A4EF7");
constexpr int64_t kSecond = 10'000'000;

constexpr CLSID kSlowRelay = MakeGuid("6C1F0B52-93D4-4E2A-B7F8-0A5D3E9C1B64");

// Passes subtitle samples on unchanged after sleeping `delay` on each, as a subtitle
// delivery thread the system does not run for that long would. Its output pin tells how far
// the stream has been delivered by asking upstream: upstream's delivery to the relay ends
// when the relay has passed the sample on.
class SlowRelay final : public CTransInPlaceFilter {
 public:
  static ComPtr<IBaseFilter> Make(std::chrono::milliseconds delay) {
    HRESULT hr = S_OK;
    auto* relay = new SlowRelay(delay, &hr);
    return ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(relay));
  }

  HRESULT CheckInputType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Subtitle ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Transform(IMediaSample*) override {
    std::this_thread::sleep_for(delay_);
    return S_OK;
  }

 private:
  class OutputPin final : public CTransInPlaceOutputPin, public IStreamDelivery {
   public:
    OutputPin(SlowRelay* relay, HRESULT* phr)
        : CTransInPlaceOutputPin(u"relay output", relay, phr, u"Output"), relay_(relay) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
    ULONG AddRef() override { return CBasePin::AddRef(); }
    ULONG Release() override { return CBasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
      if (riid == IID_IStreamDelivery) return GetInterface(static_cast<IStreamDelivery*>(this), ppv);
      return CTransInPlaceOutputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT WaitDelivered(REFERENCE_TIME time, DWORD milliseconds) override {
      ComPtr<IStreamDelivery> upstream;
      IPin* connected = relay_->InputPin()->GetConnected();
      if (!connected || FAILED(QueryInterfaceAs(connected, &upstream))) return S_OK;
      return upstream->WaitDelivered(time, milliseconds);
    }

   private:
    SlowRelay* relay_;
  };

  SlowRelay(std::chrono::milliseconds delay, HRESULT* phr)
      : CTransInPlaceFilter(u"slow relay", nullptr, kSlowRelay, phr, false), delay_(delay) {
    m_pOutput = new (std::nothrow) OutputPin(this, phr);
  }

  const std::chrono::milliseconds delay_;
};

// The pictures out of splitter -> decoder -> subtitle renderer (subtitle stream `stream`
// chosen, drawing on or off) -> sink; with `subtitleDelay`, every subtitle passes a
// SlowRelay that sleeps that long.
std::vector<componenttest::SampleRecord> RenderClip(const std::string& file, int stream, bool shown,
                                                    std::chrono::milliseconds subtitleDelay = {}) {
  componenttest::TestGraph graph;
  ComPtr<IBaseFilter> splitter;
  EXPECT_EQ(graph.AddSource(kMatroskaSplitter, true, Utf8ToWide(file), splitter), S_OK);
  if (!splitter) return {};
  ComPtr<IPin> videoPin;
  std::vector<ComPtr<IPin>> subtitlePins;
  for (const ComPtr<IPin>& pin : componenttest::OutputPins(splitter.Get())) {
    const GUID major = componenttest::FirstMediaType(pin.Get()).majortype;
    if (major == MEDIATYPE_Video && !videoPin) videoPin = pin;
    if (major == MEDIATYPE_Subtitle) subtitlePins.push_back(pin);
  }
  EXPECT_TRUE(videoPin && int(subtitlePins.size()) > stream);
  if (!videoPin || int(subtitlePins.size()) <= stream) return {};
  ComPtr<IBaseFilter> decoder = graph.Create(kGeneralVideoDecoder, u"ffdeshow V-Decoder");
  ComPtr<IBaseFilter> renderer = graph.Create(CLSID_SubtitleRenderer, u"vsfilter");
  componenttest::CountingSink* sink = nullptr;
  ComPtr<IBaseFilter> sinkFilter = componenttest::CountingSink::Make(&sink);
  EXPECT_TRUE(decoder && renderer);
  if (!decoder || !renderer) return {};
  EXPECT_EQ(graph.Add(sinkFilter.Get(), u"sink"), S_OK);
  auto nthPin = [](IBaseFilter* filter, PIN_DIRECTION want, int n) {
    ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.GetAddressOf());
    ComPtr<IPin> pin;
    ULONG got = 0;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), &got) == S_OK) {
      PIN_DIRECTION dir;
      pin->QueryDirection(&dir);
      if (dir == want && n-- == 0) return pin;
    }
    return ComPtr<IPin>();
  };
  EXPECT_EQ(graph.Connect(videoPin.Get(), nthPin(decoder.Get(), PINDIR_INPUT, 0).Get()), S_OK);
  EXPECT_EQ(graph.Connect(nthPin(decoder.Get(), PINDIR_OUTPUT, 0).Get(), nthPin(renderer.Get(), PINDIR_INPUT, 0).Get()),
            S_OK);
  for (size_t i = 0; i < subtitlePins.size(); ++i) {
    ComPtr<IPin> from = subtitlePins[i];
    if (subtitleDelay.count() > 0) {
      ComPtr<IBaseFilter> relay = SlowRelay::Make(subtitleDelay);
      std::u16string name = u"relay ";
      name += char16_t(u'0' + i);
      EXPECT_EQ(graph.Add(relay.Get(), name.c_str()), S_OK);
      EXPECT_EQ(graph.Connect(from.Get(), nthPin(relay.Get(), PINDIR_INPUT, 0).Get()), S_OK);
      from = nthPin(relay.Get(), PINDIR_OUTPUT, 0);
    }
    EXPECT_EQ(graph.Connect(from.Get(), nthPin(renderer.Get(), PINDIR_INPUT, int(i) + 1).Get()), S_OK);
  }
  EXPECT_EQ(graph.Connect(nthPin(renderer.Get(), PINDIR_OUTPUT, 0).Get(), sink->InputPin()), S_OK);
  ComPtr<ISubtitleRendererControl> control = renderer.As<ISubtitleRendererControl>();
  EXPECT_EQ(control->SetSubtitlesShown(shown), S_OK);
  EXPECT_EQ(control->SelectSubtitleStream(stream), S_OK);
  EXPECT_EQ(graph.Run(), S_OK);
  EXPECT_EQ(graph.WaitForEnd(60000), componenttest::TestGraph::End::Complete);
  graph.Stop();
  return sink->Samples();
}

// Pictures whose start lies in one of `due` (seconds) must differ between the two runs,
// pictures outside every widened window must not.
void ExpectDrawnOnlyWhileDue(const std::string& file, int stream, const std::vector<std::pair<double, double>>& due,
                             std::chrono::milliseconds subtitleDelay = {}) {
  SCOPED_TRACE(file + " stream " + std::to_string(stream));
  const auto drawn = RenderClip(file, stream, true, subtitleDelay);
  const auto plain = RenderClip(file, stream, false);
  ASSERT_EQ(drawn.size(), plain.size());
  ASSERT_GE(drawn.size(), 50u);
  int inside = 0, insideDiffering = 0, outside = 0, outsideDiffering = 0;
  for (size_t i = 0; i < drawn.size(); ++i) {
    ASSERT_EQ(drawn[i].start, plain[i].start);
    const double t = double(drawn[i].start) / kSecond;
    const bool differs = drawn[i].hash != plain[i].hash;
    bool in = false, near = false;
    for (const auto& [from, to] : due) {
      in |= t >= from + 0.1 && t <= to - 0.1;
      near |= t >= from - 0.1 && t <= to + 0.1;
    }
    if (in) ++inside, insideDiffering += differs;
    if (!near) ++outside, outsideDiffering += differs;
  }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(insideDiffering, inside) << "pictures while a line is due carry it";
  EXPECT_EQ(outsideDiffering, 0) << "the others pass unchanged (" << outside << " of them)";
}

class SubtitleRendererSplitterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    plugins_.reset();
    CoUninitialize();
  }
  std::unique_ptr<componenttest::RegisteredPlugins> plugins_ = std::make_unique<componenttest::RegisteredPlugins>(
      std::vector<std::string>{"MatroskaSplitter.ax", "ffdshow.ax", "VSFilter.dll"});
};

TEST_F(SubtitleRendererSplitterTest, DrawsTheSubRipTrackOfAGeneratedClip) {
  ASSERT_EQ(plugins_->Failures(), "");
  ExpectDrawnOnlyWhileDue(std::string(ORX_FIXTURES_DIR) + "/mkv_mpeg4_2audio_srt_720x576.mkv", 0, {{0.0, 2.0}});
}

// 500 ms is the time of a dozen pictures decoded here, so without waiting for the subtitle
// pin most pictures of the line's first half second would go out bare; and far inside the
// renderer's wait limit, so none may.
TEST_F(SubtitleRendererSplitterTest, PicturesWaitForASubtitleDeliveredLate) {
  ASSERT_EQ(plugins_->Failures(), "");
  ExpectDrawnOnlyWhileDue(std::string(ORX_FIXTURES_DIR) + "/mkv_mpeg4_2audio_srt_720x576.mkv", 0, {{0.0, 2.0}},
                          std::chrono::milliseconds(500));
}

// A subtitle held up longer than the renderer's wait limit (2 s) does not hold the pictures
// up for longer: the run ends with every picture, and one warning names the late pin.
TEST_F(SubtitleRendererSplitterTest, ASubtitleStuckPastTheWaitLimitDelaysThePicturesOnce) {
  ASSERT_EQ(plugins_->Failures(), "");
  DiagRecorder diagnostics(DiagSeverity::Warning);
  const auto start = std::chrono::steady_clock::now();
  const auto pictures = RenderClip(std::string(ORX_FIXTURES_DIR) + "/mkv_mpeg4_2audio_srt_720x576.mkv", 0, true,
                                   std::chrono::milliseconds(3000));
  EXPECT_EQ(pictures.size(), 50u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  std::string lines;
  for (const DiagRecorder::Line& line : diagnostics.Lines()) lines += "\n  " + line.text;
  EXPECT_EQ(diagnostics.Matching({"pin \"Input1\"", "had not arrived after 2000 ms"}).size(), 1u) << lines;
}

TEST_F(SubtitleRendererSplitterTest, DrawsEitherTrackOfASampleWithSubRipAndAss) {
  std::filesystem::path samples = ORX_SAMPLES_DIR;
  if (!std::filesystem::exists(samples)) samples = std::filesystem::path(ORX_SOURCE_DIR) / "../../shared/samples";
  const std::filesystem::path clip = samples / "mkv/h264_aac_srt-eng_ass-spa.mkv";
  if (!std::filesystem::exists(clip)) GTEST_SKIP() << "no shared samples";
  ASSERT_EQ(plugins_->Failures(), "");
  const std::vector<std::pair<double, double>> lines = {{1.021, 3.521}, {5.021, 7.021}, {8.521, 10.021}};
  ExpectDrawnOnlyWhileDue(clip.string(), 0, lines);
  ExpectDrawnOnlyWhileDue(clip.string(), 1, lines);
}

}  // namespace
