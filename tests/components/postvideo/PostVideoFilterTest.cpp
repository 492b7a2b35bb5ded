// The post-video filter as the program meets it: its interfaces at their vtable slots, in a
// running chain of filters (media types, sample times, progress, live changes from another
// thread), and with broken or real files handed to its setters.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "components/postvideo/CPostVideoFilter.h"
#include "platform/com/Com.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "tests/components/postvideo/OverlayTestPictures.h"
#include "tests/filterdll/testfilters/CannedSource.h"
#include "tests/filterdll/testfilters/RecordingSink.h"
#include "tests/support/DiagRecorder.h"
#include "tests/support/FilterPins.h"
#include "tests/support/TempFolder.h"

using overlaytest::Font;
using overlaytest::TestPicture;
using testfilters::CannedPacket;

namespace {

// Reference times count units of 100 ns, so a second is 10,000,000 of them and a 40 ms picture
// 400,000.
constexpr int64_t kSecond = 10'000'000;
constexpr int64_t kFrame = 400'000;  // 25 pictures per second

using orxtest::PinAt;

// The function in slot `slot` of an interface's vtable.
template <class Fn, class I>
Fn Slot(I* object, int slot) {
  // Reads the vtable pointer at the start of the object and takes the entry at `slot`; 0 to 2
  // belong to IUnknown. The caller passes the object as first argument in place of `this`, and
  // nothing checks Fn against the method really found there.
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot]);
}

// Gives each test a fresh filter without a registry or a filter graph. Tests either call the
// pipeline directly through self_ or stream through a chain, in the order Connect, Run, wait for
// the end of the stream, Stop.
class PostVideoFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    HRESULT hr = S_OK;
    CUnknown* object = CPostVideoFilter::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(object);
    // This query puts the first counted reference into filter_; from here on the ComPtrs alone
    // decide how long the object lives.
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter_.GetAddressOf())),
              S_OK);
    ASSERT_EQ(filter_.As(&control_), S_OK);
    ASSERT_EQ(filter_.As(&subtitle_), S_OK);
    ASSERT_EQ(filter_.As(&overlay_), S_OK);
    // Borrowed, not counted: valid only while the ComPtrs hold the filter. It reaches Pipeline(),
    // which the COM interfaces do not offer.
    self_ = static_cast<CPostVideoFilter*>(control_.Get());
  }
  void TearDown() override {
    // Every interface pointer has to go before CoUninitialize, and the last release ends the life
    // of self_ too.
    control_.Reset();
    subtitle_.Reset();
    overlay_.Reset();
    filter_.Reset();
    CoUninitialize();
  }

  // Pictures of width x height, one per frame time, each a flat grey.
  static std::vector<CannedPacket> Frames(int count, int width, int height) {
    std::vector<CannedPacket> frames;
    for (int i = 0; i < count; ++i) {
      // The grey names the picture: number 5 has luma 65 and starts at 2,000,000. Up to 196
      // pictures get distinct values; the next would wrap from 255 to 0.
      TestPicture picture(width, height, uint8_t(60 + i));
      frames.push_back({picture.bytes, i * kFrame, true});
    }
    return frames;
  }

  // Source -> filter -> sink, connected; the filters in downstream-first order.
  struct Chain {
    // The ComPtrs own the two end filters; the raw pointers beside them reach the test-only
    // methods of the same objects and are valid as long as the Chain is.
    ComPtr<IBaseFilter> source, sink;
    testfilters::CannedSource* sourceSelf = nullptr;
    testfilters::RecordingSink* sinkSelf = nullptr;
    std::vector<IBaseFilter*> Filters(IBaseFilter* middle) const { return {sink.Get(), middle, source.Get()}; }
  };
  Chain Connect(testfilters::CannedSourceConfig config) {
    Chain chain;
    chain.source = testfilters::MakeCannedSource(std::move(config), &chain.sourceSelf);
    chain.sink = testfilters::MakeRecordingSink({}, &chain.sinkSelf);
    // The input side (pin 0) is connected first, since the output type on pin 1 follows from the
    // input. A crop or size meant to show in that type must be set before this call. EXPECT is
    // used because a gtest ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(chain.sourceSelf->OutputPin()->Connect(PinAt(filter_.Get(), 0).Get(), nullptr), S_OK);
    EXPECT_EQ(PinAt(filter_.Get(), 1)->Connect(chain.sinkSelf->InputPin(), nullptr), S_OK);
    return chain;
  }
  void Run(const Chain& chain) {
    // All filters pause before any runs, the sink first, so each filter is ready to receive before
    // the one upstream starts to push samples.
    for (IBaseFilter* f : chain.Filters(filter_.Get())) ASSERT_EQ(f->Pause(), S_OK);
    for (IBaseFilter* f : chain.Filters(filter_.Get())) ASSERT_EQ(f->Run(0), S_OK);
  }
  // Stops the chain and takes it apart (connected pins hold their filters alive).
  void Stop(const Chain& chain) {
    for (IBaseFilter* f : chain.Filters(filter_.Get())) ASSERT_EQ(f->Stop(), S_OK);
    for (IPin* pin : {chain.sourceSelf->OutputPin(), chain.sinkSelf->InputPin()}) {
      // Both ends of a connection must be disconnected separately. The peer is fetched first,
      // because a pin that has let go can no longer name it.
      ComPtr<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf()))) peer->Disconnect();
      pin->Disconnect();
    }
  }

  TempFolder folder_;
  // Four interfaces of one and the same filter object, so a change made through one shows in what
  // the others do.
  ComPtr<IBaseFilter> filter_;
  ComPtr<IPostVideoControl> control_;
  ComPtr<IPostVideoSubtitle> subtitle_;
  ComPtr<IPostVideoOverlay> overlay_;
  CPostVideoFilter* self_ = nullptr;
};

// The program calls by slot number: each slot must be the operation of the table.
TEST_F(PostVideoFilterTest, OperationsSitAtTheirVtableSlots) {
  IPostVideoControl* c = control_.Get();
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoControl*, LONG, LONG)>(c, 13)(c, 200, 100)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoControl*, LONG, LONG, LONG, LONG)>(c, 14)(c, 10, 0, 0, 0)), S_OK);
  int w = 0, h = 0;
  // The size set through slot 13 wins over the 640 x 480 source and the crop of 10, so 200 x 100
  // here proves that the call reached the size setter with its arguments in order.
  self_->Pipeline().OutputSizeFor(640, 480, &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoControl*, LONG, LONG, LONG, LONG)>(c, 14)(c, -1, 0, 0, 0)), E_INVALIDARG)
      << "slot 14 checks crop margins";
  // Starts at -1 so that the expected 0 must have been written by the call, before any picture has
  // passed.
  LONGLONG time = -1;
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoControl*, LONGLONG*)>(c, 18)(c, &time)), S_OK);
  EXPECT_EQ(time, 0);

  IPostVideoSubtitle* s = subtitle_.Get();
  const std::u16string missing = folder_.Wide("missing.srt");
  // E_FAIL rather than E_NOTIMPL shows that the slot really tries to load the missing file.
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*, LPCWSTR, LONG)>(s, 3)(s, missing.c_str(), 0)), E_FAIL);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*)>(s, 7)(s)), S_OK);
  // LOGFONTW is passed by value, so the function type must name the structure itself, not a
  // pointer to it.
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*, LOGFONTW)>(s, 8)(s, Font(u"宋体", 36))), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*, DWORD)>(s, 10)(s, 0xFFFFFFFF)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*, DWORD)>(s, 12)(s, 0x7F000000)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*, LONG, LONG, LONG)>(s, 14)(s, 7, 0, 0)), E_INVALIDARG)
      << "slot 14 knows modes 8 and 12";
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*, LONG, LONG, LONG)>(s, 14)(s, 12, 20, 20)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*, LONG)>(s, 16)(s, -300)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*, LONGLONG)>(s, 22)(s, -1)), E_INVALIDARG);
  // Together with the slots called above this covers 3 to 22 without a gap, so an operation
  // inserted or moved in the interface shows up as a wrong result.
  for (int slot : {4, 5, 6, 9, 11, 13, 15, 17, 18, 19, 20, 21})
    EXPECT_EQ((Slot<HRESULT (*)(IPostVideoSubtitle*)>(s, slot)(s)), E_NOTIMPL) << "subtitle slot " << slot;

  IPostVideoOverlay* o = overlay_.Get();
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, LPCWSTR)>(o, 3)(o, missing.c_str())), E_FAIL);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, LONG, LONG, BYTE)>(o, 5)(o, 5, 60, 1)), S_OK);
  // An unknown mode is refused and a known one accepted on the same slot, which tells the position
  // setter from one that takes any three numbers.
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, LONG, LONG, LONG)>(o, 7)(o, 11, 0, 0)), E_INVALIDARG);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, LONG, LONG, LONG)>(o, 7)(o, 10, 20, 20)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*)>(o, 9)(o)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, LPCWSTR)>(o, 10)(o, u"声明")), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, LONG, LONG, BYTE)>(o, 12)(o, 5, 60, 0)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, LONG, LONG, LONG)>(o, 14)(o, 0, 0, 0)), E_INVALIDARG);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, LOGFONTW)>(o, 16)(o, Font(u"黑体", 36))), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, DWORD)>(o, 18)(o, 0xFF0000FF)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, DWORD)>(o, 20)(o, 0xFF000000)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*, LONG, BYTE)>(o, 22)(o, -80, 1)), S_OK);
  EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*)>(o, 24)(o)), S_OK);
  // The remaining overlay slots; with those called above, 3 to 24 are covered.
  for (int slot : {4, 6, 8, 11, 13, 15, 17, 19, 21, 23})
    EXPECT_EQ((Slot<HRESULT (*)(IPostVideoOverlay*)>(o, slot)(o)), E_NOTIMPL) << "overlay slot " << slot;
  // The control interface ends at slot 18; 13, 14 and 18 were called at the top of the test.
  for (int slot : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16, 17})
    EXPECT_EQ((Slot<HRESULT (*)(IPostVideoControl*)>(c, slot)(c)), E_NOTIMPL) << "control slot " << slot;
}

// In a chain: the output type has the cropped and scaled size, every picture comes out with
// its times, and GetMediaTime follows the pictures.
TEST_F(PostVideoFilterTest, DeliversScaledPicturesWithTheirTimes) {
  ASSERT_EQ(control_->SetCrop(8, 8, 4, 4), S_OK);
  ASSERT_EQ(control_->SetOutputSize(160, 120), S_OK);
  Chain chain = Connect({overlaytest::Yv12Type(320, 240), Frames(6, 320, 240)});

  AM_MEDIA_TYPE type{};
  // The call hands over a copy whose format block the test owns, hence FreeMediaType once the
  // fields have been read.
  ASSERT_EQ(PinAt(filter_.Get(), 1)->ConnectionMediaType(&type), S_OK);
  ASSERT_EQ(type.formattype, FORMAT_VideoInfo);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_YV12);
  // Rows padded to 64-byte multiples (luma and chroma) for swscale and the encoders.
  EXPECT_EQ(vih->bmiHeader.biWidth, 256);
  // Padding 160 to 192 would give chroma rows of 96 bytes, no multiple of 64; at 256 they are 128.
  // biWidth therefore carries the row pitch, and the visible 160 x 120 stands in rcSource.
  EXPECT_EQ(vih->bmiHeader.biHeight, 120);
  EXPECT_EQ(vih->rcSource.right, 160);
  EXPECT_EQ(vih->rcSource.bottom, 120);
  EXPECT_EQ(vih->AvgTimePerFrame, kFrame);
  FreeMediaType(type);

  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(filter_.As(&seeking), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL) << "the canned source does not seek";

  Run(chain);
  // Waiting for the end of the stream before Stop matters, since stopping earlier could cut off
  // pictures still on their way.
  ASSERT_TRUE(chain.sinkSelf->WaitForEndOfStream(10000));
  Stop(chain);
  const auto samples = chain.sinkSelf->Samples();
  ASSERT_EQ(samples.size(), 6u);
  for (size_t i = 0; i < samples.size(); ++i) {
    // 256 x 120 luma bytes plus half as many for chroma: 46080 for each sample, padding included.
    EXPECT_EQ(samples[i].data.size(), 256u * 120 * 3 / 2);
    EXPECT_EQ(samples[i].start, int64_t(i) * kFrame);
    // One step of tolerance leaves room for rounding in the scaler.
    EXPECT_NEAR(samples[i].data[0], 60 + int(i), 1) << "the picture's grey";
  }
  LONGLONG time = 0;
  ASSERT_EQ(control_->GetMediaTime(&time), S_OK);
  // The start time of the last of six pictures, 5 x 400,000, not its end. It is read after Stop,
  // so the filter has to keep it.
  EXPECT_EQ(time, 5 * kFrame);
}

// Setters called while pictures flow apply from the next picture on: a declaration and a
// new output size set while the source holds before picture 3.
TEST_F(PostVideoFilterTest, LiveChangesShowOnTheNextPicture) {
  std::vector<uint8_t> white(8 * 8 * 4, 255);
  ASSERT_TRUE(overlaytest::WritePng((folder_.Path() / "dot.png").string(), white, 8, 8));
  ASSERT_EQ(control_->SetOutputSize(160, 120), S_OK);
  testfilters::CannedSourceConfig config{overlaytest::Yv12Type(160, 120), Frames(6, 160, 120)};
  // Pictures 0 to 2 leave the source before it waits, which gives the setters below a fixed place
  // in the stream instead of one that depends on timing.
  config.holdAt = 3;
  Chain chain = Connect(std::move(config));
  Run(chain);
  ASSERT_TRUE(chain.sourceSelf->WaitUntilHeld(10000));
  ASSERT_EQ(overlay_->SetLogoPicture(folder_.Wide("dot.png").c_str()), S_OK);
  ASSERT_EQ(overlay_->SetLogoPosition(10, 0, 0), S_OK);
  ASSERT_EQ(control_->SetOutputSize(80, 60), S_OK);  // the output stays connected at 160 x 120
  chain.sourceSelf->Resume();
  ASSERT_TRUE(chain.sinkSelf->WaitForEndOfStream(10000));
  Stop(chain);

  const auto samples = chain.sinkSelf->Samples();
  ASSERT_EQ(samples.size(), 6u);
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(samples[i].data.size(), 256u * 120 * 3 / 2);
    const uint8_t grey = uint8_t(60 + i);
    // The luma plane comes first in the sample, with rows 256 bytes apart, so pixel (x, y) is at y
    // * 256 + x.
    const uint8_t* y = samples[i].data.data();
    if (i < 3) {
      EXPECT_NEAR(y[0], grey, 1) << "no logo yet";
    } else {
      // The 8 x 8 logo composed at 80 x 60, fitted into the 160 x 120 buffer: 16 x 16.
      EXPECT_GT(y[5 * 256 + 5], 200);
      // (13, 13) lies outside an 8 x 8 logo but inside its doubled 16 x 16, so it shows that the
      // new size took effect within the old buffer. (20, 20) lies outside both and must stay grey.
      EXPECT_GT(y[13 * 256 + 13], 200);
      EXPECT_NEAR(y[20 * 256 + 20], grey, 2);
    }
  }
}

// Setters hammered from another thread while 150 pictures stream: nothing breaks, every
// picture arrives (run under the sanitizers to see races).
TEST_F(PostVideoFilterTest, SettersRaceSafelyWithTheStreamingThread) {
  std::vector<uint8_t> rgba(16 * 16 * 4, 200);
  ASSERT_TRUE(overlaytest::WritePng((folder_.Path() / "logo.png").string(), rgba, 16, 16));
  folder_.Write("a.srt", std::string("1\n00:00:00,000 --> 00:01:00,000\n字幕 line\n\n"));
  Chain chain = Connect({overlaytest::Yv12Type(64, 48), Frames(150, 64, 48)});
  // `done` ends the setter loop; `rounds` counts finished passes and tells the main thread when
  // the first is over.
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread setter([&] {
    // The different divisors keep changing the mix of settings: the logo loads at 0 and clears at
    // 5 of every ten passes, the subtitle loads at 0 and clears at 10 of every twenty. Results are
    // ignored; the test is about concurrent access.
    for (int i = 0; !done.load(); ++i, ++rounds) {
      control_->SetCrop(i % 4, 0, i % 6, 0);
      subtitle_->SetSubtitleColor(0xFF000000u | uint32_t(i));
      overlay_->SetDeclarationText(i % 2 ? u"声明" : u"Declaration");
      overlay_->SetDeclarationScroll(-80, BYTE(i % 2));
      overlay_->SetLogoPosition(10, i % 50, i % 30);
      if (i % 10 == 0) overlay_->SetLogoPicture(folder_.Wide("logo.png").c_str());
      if (i % 10 == 5) overlay_->ClearLogo();
      if (i % 20 == 0) subtitle_->LoadSubtitle(folder_.Wide("a.srt").c_str(), 0);
      if (i % 20 == 10) subtitle_->ClearSubtitle();
      if (i % 15 == 0) overlay_->SetDeclarationFont(Font(i % 30 ? u"黑体" : u"DejaVu Sans", 12 + i % 10));
    }
  });
  while (rounds.load() == 0) std::this_thread::yield();
  // Starts only after one whole pass, in which logo, subtitle and font were all set, so the stream
  // meets a setter thread already at work.
  Run(chain);
  const bool ended = chain.sinkSelf->WaitForEndOfStream(60000);
  done = true;
  // Joined before the ASSERT on `ended`: returning from the test with a joinable thread would call
  // std::terminate.
  setter.join();
  Stop(chain);
  ASSERT_TRUE(ended);
  EXPECT_EQ(chain.sinkSelf->Samples().size(), 150u);
}

// Damaged files: the setter fails, the overlay it replaces is gone, the picture is clean.
TEST_F(PostVideoFilterTest, BrokenFilesFailTheirSetterAndLeaveThePictureClean) {
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = char(random());
  std::vector<uint8_t> rgba(32 * 32 * 4, 255);
  ASSERT_TRUE(overlaytest::WritePng((folder_.Path() / "good.png").string(), rgba, 32, 32));
  std::ifstream pngIn(folder_.Path() / "good.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(pngIn)), std::istreambuf_iterator<char>());
  // The lengths are spelled out because the literals hold zero bytes, at which a plain conversion
  // to std::string would stop.
  std::string hugeBmp("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
  // The header claims 30000 x 30000 x 4 bytes, 3.6 billion, while the file has 18 + 16 + 24 = 58.
  // The loader must fail on it like on any other damaged file.
  hugeBmp += std::string("\x30\x75\0\0\x30\x75\0\0\x01\0\x20\0\0\0\0\0", 16);  // 30000 x 30000, 32 bits
  hugeBmp += std::string(24, '\0');
  const std::string goodSrt = "1\n00:00:00,000 --> 00:00:10,000\nGood line 好\n\n";

  const struct {
    const char* what;
    std::string bytes;
  } subtitles[] = {
      {"empty file", ""},
      {"random bytes", noise},
      {"bytes no encoding reads", "1\n00:00:01,000 --> 00:00:02,000\n\xFF\xFF\xFF\xFF\n"},
      {"UTF-16 cut in half a unit", "\xFF\xFE\x31\x00\x0A"},
      {"ASS header without styles or events", "[Script Info]\nScriptType: v4.00+\n"},
      {"SubRip without any cue", "1\n2\n3\n\n"},
      {"an M3U playlist", "#EXTM3U\n#EXTINF:10,\n/etc/passwd\n"},
      {"a picture", png},
  };
  const struct {
    const char* what;
    std::string bytes;
  } pictures[] = {
      {"empty file", ""},
      {"random bytes", noise},
      {"PNG signature then noise", "\x89PNG\r\n\x1a\n" + noise},
      {"PNG cut after its header", png.substr(0, 40)},
      {"BMP of 30000 x 30000", hugeBmp},
      {"GIF header only", "GIF89a\x10\x00\x10\x00"},
      {"JPEG start then noise", "\xFF\xD8\xFF\xE0" + noise},
      {"a subtitle file", goodSrt},
  };
  folder_.Write("good.srt", goodSrt);
  TestPicture in(160, 120, 90);
  // Renders at 2 s, inside the 0 to 10 s cue of the good subtitle. With equal sizes and nothing to
  // draw the output must match the input byte for byte; `out` starts at 0, so a picture that was
  // never written also counts as changed.
  auto clean = [&] {
    TestPicture out(160, 120, 0);
    EXPECT_TRUE(self_->Pipeline().Process(in.view, out.view, 2 * kSecond));
    return out.bytes == in.bytes;
  };
  ASSERT_EQ(overlay_->SetLogoPosition(10, 0, 0), S_OK);
  for (const auto& c : subtitles) {
    SCOPED_TRACE(std::string("subtitle: ") + c.what);
    ASSERT_EQ(subtitle_->LoadSubtitle(folder_.Wide("good.srt").c_str(), 0), S_OK);
    // Proves that the good subtitle is visible first; otherwise the check after the broken file
    // would pass without anything having been removed.
    ASSERT_FALSE(clean());
    folder_.Write("broken.srt", c.bytes);
    // Made anew in each round and after the good load, so the single expected message can only
    // come from the broken file.
    DiagRecorder diag(DiagSeverity::Error);
    EXPECT_EQ(subtitle_->LoadSubtitle(folder_.Wide("broken.srt").c_str(), 0), E_FAIL);
    EXPECT_EQ(diag.Matching({"KelpPostVideoEx.ax", "LoadSubtitle", "broken.srt", "failed: "}).size(), 1u)
        << diag.Dump();
    EXPECT_TRUE(clean());
  }
  for (const auto& c : pictures) {
    SCOPED_TRACE(std::string("picture: ") + c.what);
    ASSERT_EQ(overlay_->SetLogoPicture(folder_.Wide("good.png").c_str()), S_OK);
    // As with the subtitles, the good logo has to show before its removal means anything.
    ASSERT_FALSE(clean());
    folder_.Write("broken.png", c.bytes);
    DiagRecorder diag(DiagSeverity::Error);
    EXPECT_EQ(overlay_->SetLogoPicture(folder_.Wide("broken.png").c_str()), E_FAIL);
    EXPECT_EQ(diag.Matching({"KelpPostVideoEx.ax", "SetLogoPicture", "broken.png", "failed: "}).size(), 1u)
        << diag.Dump();
    EXPECT_TRUE(clean());
  }
  EXPECT_EQ(subtitle_->LoadSubtitle(folder_.Wide().c_str(), 0), E_FAIL) << "a folder";
  // An empty path is a request to clear and succeeds, unlike a folder or a missing file.
  EXPECT_EQ(subtitle_->LoadSubtitle(u"", 0), S_OK) << "no path clears";
  EXPECT_EQ(subtitle_->LoadSubtitle(folder_.Wide("no-such-file.srt").c_str(), 0), E_FAIL);
  EXPECT_EQ(overlay_->SetLogoPicture(folder_.Wide("no-such-file.png").c_str()), E_FAIL);
}

// A font folder holding only a damaged font: fontconfig offers no face, the font setters
// fail and the declaration and the subtitle draw nothing.
TEST_F(PostVideoFilterTest, DamagedFontFailsTheFontSetters) {
  folder_.Write("a.srt", std::string("1\n00:00:00,000 --> 00:00:10,000\nLine 字幕\n\n"));
  ASSERT_EQ(subtitle_->LoadSubtitle(folder_.Wide("a.srt").c_str(), 0), S_OK);
  static const char kBrokenFont[] = "\x00\x01\x00\x00\x00\x0F garbage that is no font";  // a TrueType tag, then noise
  // Passing the size keeps the zero bytes inside the literal; the minus one drops its terminator.
  folder_.Write("broken.ttf", std::string(kBrokenFont, sizeof(kBrokenFont) - 1));
  // Takes a reference on the current configuration, which would otherwise be released when another
  // is made current.
  FcConfig* original = FcConfigReference(nullptr);
  // A new configuration knows no system fonts, so after the next call the damaged file is the only
  // candidate.
  FcConfig* only = FcConfigCreate();
  ASSERT_TRUE(FcConfigAppFontAddDir(only, reinterpret_cast<const FcChar8*>(folder_.Utf8().c_str())));
  ASSERT_TRUE(FcConfigSetCurrent(only));
  FcConfigDestroy(only);  // the current-configuration reference keeps it

  ASSERT_EQ(overlay_->SetDeclarationText(u"声明"), S_OK);
  DiagRecorder diag(DiagSeverity::Error);
  // The result is stored and checked only after the old configuration is back. The configuration
  // is process-wide, and a test that returned in between would leave later ones without fonts.
  const HRESULT hr = overlay_->SetDeclarationFont(Font(u"Broken", 30));
  EXPECT_EQ(diag.Matching({"KelpPostVideoEx.ax", "SetDeclarationFont", "Broken"}).size(), 1u) << diag.Dump();
  const HRESULT subtitleHr = subtitle_->SetSubtitleFont(Font(u"Broken", 30));
  FcConfigSetCurrent(original);
  // Gives back the reference taken above; the configuration lives on as the current one.
  FcConfigDestroy(original);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(subtitleHr, E_FAIL);
  // System fonts are available again by now, yet nothing may be drawn: a failed setter leaves its
  // text without a font until a setter succeeds.
  TestPicture in(160, 120, 90), out(160, 120, 0);
  ASSERT_TRUE(self_->Pipeline().Process(in.view, out.view, kSecond));
  EXPECT_EQ(out.bytes, in.bytes);
  EXPECT_EQ(overlay_->SetDeclarationFont(Font(u"黑体", 30)), S_OK) << "a good font again";
  EXPECT_EQ(subtitle_->SetSubtitleFont(Font(u"宋体", 30)), S_OK);
  ASSERT_TRUE(self_->Pipeline().Process(in.view, out.view, kSecond));
  // Same input and same time as before, so the only thing that can make the texts appear is the
  // two good fonts.
  EXPECT_NE(out.bytes, in.bytes);
}

// The shared sample files: each loads or fails cleanly; the plain ones must load.
TEST_F(PostVideoFilterTest, SampleFilesLoadOrFailCleanly) {
  // Beside the checkout, or beside the folder of worktrees.
  std::filesystem::path samples = ORX_SAMPLES_DIR;
  if (!std::filesystem::exists(samples)) samples = std::filesystem::path(ORX_SOURCE_DIR) / "../../shared/samples";
  if (!std::filesystem::exists(samples / "subs")) GTEST_SKIP() << "no shared samples";
  // Compared by bare file name, whichever folder the file is found in.
  const std::set<std::string> mustLoad = {"simple.srt",
                                          "simple.ass",
                                          "simple_v4.00.ssa",
                                          "bom_utf-16le.srt",
                                          "bom_utf-16be.srt",
                                          "capability_tester_utf8bom_crlf.srt",
                                          "rgb_150x120.png",
                                          "rgba_opaque_422x253.png",
                                          "pal8_300x150.bmp",
                                          "static_790x794.gif",
                                          "exif_photoshop_600x400.jpg"};
  TestPicture in(320, 240, 90);
  int loaded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(samples)) {
    const std::string name = entry.path().filename().string();
    // Takes the grandparent folder: subs/srt/a.srt gives "subs", while a file directly in subs
    // gives the name of the folder above and is skipped.
    const std::string folder = entry.path().parent_path().parent_path().filename().string();
    if (!entry.is_regular_file() || (folder != "subs" && folder != "images")) continue;
    SCOPED_TRACE(entry.path().string());
    const std::u16string path = Utf8ToWide(entry.path().string());
    const HRESULT hr =
        folder == "subs" ? subtitle_->LoadSubtitle(path.c_str(), 0) : overlay_->SetLogoPicture(path.c_str());
    // Files outside the list may fail, but only with E_FAIL; any other code is an error.
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL);
    if (mustLoad.count(name)) {
      EXPECT_EQ(hr, S_OK);
    }
    loaded += hr == S_OK;
    // Composes at the start, at 2 s and at 30 s after every load, failed ones included. Only
    // success is required, since the right pixels are not known for these files.
    for (int64_t t : {int64_t(0), 2 * kSecond, 30 * kSecond}) {
      TestPicture out(320, 240, 0);
      EXPECT_TRUE(self_->Pipeline().Process(in.view, out.view, t));
    }
  }
  // A listed file missing from the folder never reaches the check in the loop, so the total must
  // come to at least the eleven names.
  EXPECT_GE(loaded, int(mustLoad.size()));
}

}  // namespace
