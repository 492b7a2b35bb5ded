// The video renderer filters in real graphs: a pushing source feeds pictures that are
// drawn into a test surface, windowed and windowless.
#include <chrono>

#include <gtest/gtest.h>

#include "FilterTestSupport.h"
#include "GraphFixtures.h"
#include "TestSurface.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VideoInterfaces.h"

using namespace filtertest;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
// The canvas starts at 0, while drawn pixels have a full top byte, so even drawn black differs
// from it.
constexpr uint32_t kUntouched = 0;

// Builds the type with either format block. The bitmap header sits at a different offset in each,
// so bmi is taken from the block just allocated and the rest of the function need not care which
// it is.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height, bool vih2 = false) {
  CMediaType mt(MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  BITMAPINFOHEADER* bmi;
  if (vih2) {
    mt.SetFormatType(&FORMAT_VideoInfo2);
    bmi = &reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)))->bmiHeader;
  } else {
    mt.SetFormatType(&FORMAT_VideoInfo);
    bmi = &reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)))->bmiHeader;
  }
  bmi->biSize = sizeof(BITMAPINFOHEADER);
  bmi->biWidth = width;
  bmi->biHeight = height;
  bmi->biPlanes = 1;
  // Planar 4:2:0 averages 12 bits per pixel: 8 of luma plus two chroma planes at a quarter of the
  // resolution. A 4x2 picture is thus 12 bytes.
  bmi->biBitCount = subtype == MEDIASUBTYPE_RGB32 ? 32 : 12;
  bmi->biCompression = subtype == MEDIASUBTYPE_RGB32 ? BI_RGB : subtype.Data1;
  return mt;
}

// 4x2 YV12: left half black, right half pure red (BT.601 Y 81, U 90, V 240).
Frame BlackRed(std::optional<std::pair<REFERENCE_TIME, REFERENCE_TIME>> time = std::nullopt) {
  return Frame{{16, 16, 81, 81, 16, 16, 81, 81, /* V */ 128, 240, /* U */ 128, 90}, time};
}

ComPtr<IBaseFilter> NewRenderer(const CLSID& clsid) {
  ComPtr<IBaseFilter> renderer;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(renderer.GetAddressOf())));
  return renderer;
}

// A graph of a frame source and a renderer, connected.
struct RendererGraph {
  RendererGraph(const CLSID& clsid, bool windowless, const CMediaType& type, std::vector<Frame> frames)
      : renderer(NewRenderer(clsid)), source(Hold(new FrameSource(type, std::move(frames)))) {
    // The mode has to be chosen before Connect below, because a connected renderer refuses to
    // change it.
    if (windowless) {
      EXPECT_EQ(S_OK, renderer.As<IVMRFilterConfig>()->SetRenderingMode(VMRMode_Windowless));
    }
    EXPECT_EQ(S_OK, g.Add(source.Get(), u"source"));
    EXPECT_EQ(S_OK, g.Add(renderer.Get(), u"VMR Render"));
    // Kept for the test to judge, since some tests expect the connection to fail.
    connected = g.Connect(source.Get(), renderer.Get());
  }

  // The order of the members matters. COM comes up before the graph and the renderer are created,
  // and on destruction the filter references go first, then the graph, which stops itself, and COM
  // last.
  ComScope com;
  Graph g;
  ComPtr<IBaseFilter> renderer;
  ComPtr<FrameSource> source;
  HRESULT connected = E_FAIL;
};

TEST(VideoRenderer, WindowlessDrawsIntoTheClippingWindowAtTheDestination) {
  struct Case {
    const CLSID* clsid;
    bool version9;  // through IVMRWindowlessControl9 instead of IVMRWindowlessControl
  };
  // Runs the same checks on two renderer classes, each through a different version of the
  // windowless interface.
  for (const Case& c : {Case{&CLSID_VideoMixingRenderer, false}, Case{&CLSID_VideoRendererDefault, true}}) {
    SCOPED_TRACE(c.version9 ? "IVMRWindowlessControl9" : "IVMRWindowlessControl");
    TestSurface surface(32, 16);
    RendererGraph rg(*c.clsid, true, VideoType(MEDIASUBTYPE_YV12, 4, 2), {BlackRed()});
    ASSERT_EQ(S_OK, rg.connected);
    // The 8x4 destination doubles the 4x2 picture: columns 8 to 11 show the black half and 12 to
    // 15 the red one.
    RECT dst{8, 4, 16, 8};
    LONG width = 0, height = 0;
    if (c.version9) {
      auto control = rg.renderer.As<IVMRWindowlessControl9>();
      ASSERT_TRUE(control);
      ASSERT_EQ(S_OK, control->SetVideoPosition(nullptr, &dst));
      ASSERT_EQ(S_OK, control->SetVideoClippingWindow(&surface));
      ASSERT_EQ(S_OK, control->GetNativeVideoSize(&width, &height, nullptr, nullptr));
    } else {
      auto control = rg.renderer.As<IVMRWindowlessControl>();
      ASSERT_TRUE(control);
      ASSERT_EQ(S_OK, control->SetVideoPosition(nullptr, &dst));
      ASSERT_EQ(S_OK, control->SetVideoClippingWindow(&surface));
      ASSERT_EQ(S_OK, control->GetNativeVideoSize(&width, &height, nullptr, nullptr));
    }
    EXPECT_EQ(4, width);
    EXPECT_EQ(2, height);

    ASSERT_EQ(S_OK, rg.g.control->Run());
    // Completion is reported after the last picture has been handled, so the pixels can be read
    // without further waiting.
    ASSERT_TRUE(rg.g.WaitFor(EC_COMPLETE));
    EXPECT_EQ(kBlack, surface.At(8, 4));
    EXPECT_EQ(kBlack, surface.At(11, 7));
    EXPECT_EQ(kRed, surface.At(12, 4));
    EXPECT_EQ(kRed, surface.At(15, 7));
    EXPECT_EQ(kUntouched, surface.At(16, 4));
    EXPECT_EQ(kUntouched, surface.At(7, 8));

    // The picture shown, as a bottom-up 32-bit DIB.
    BYTE* dib = nullptr;
    // Asked through the older interface in both cases, so a renderer driven through
    // IVMRWindowlessControl9 must offer this one too.
    ASSERT_EQ(S_OK, rg.renderer.As<IVMRWindowlessControl>()->GetCurrentImage(&dib));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    EXPECT_EQ(4, header->biWidth);
    EXPECT_EQ(2, header->biHeight);
    const auto* pixels = reinterpret_cast<const uint32_t*>(dib + sizeof(BITMAPINFOHEADER));
    // The bottom row is stored first: index 3 is the bottom right pixel and index 4 the top left
    // one. OR with kBlack fills the top byte, so its stored value does not matter.
    EXPECT_EQ(kRed, pixels[3] | kBlack);
    EXPECT_EQ(kBlack, pixels[4] | kBlack);
    // The image was allocated for the caller, who has to free it with the COM allocator.
    CoTaskMemFree(dib);
  }
}

TEST(VideoRenderer, WindowedDrawsIntoTheOwnerThroughTheGraphsVideoWindow) {
  for (bool autoShow : {true, false}) {
    SCOPED_TRACE(autoShow ? "auto-show" : "hidden");
    TestSurface surface(32, 16);
    RendererGraph rg(CLSID_VideoMixingRenderer, false, VideoType(MEDIASUBTYPE_YV12, 4, 2), {BlackRed()});
    ASSERT_EQ(S_OK, rg.connected);
    // The interface comes from the graph, not the renderer, so the calls below also test that the
    // graph forwards them.
    auto window = rg.g.graph.As<IVideoWindow>();
    ASSERT_TRUE(window);
    // The surface's own address serves as the window handle, passed in the integer form that
    // IVideoWindow takes.
    ASSERT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(static_cast<HWND>(&surface))));
    ASSERT_EQ(S_OK, window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    // Left, top, width and height, not a right and bottom edge: the window covers columns 2 to 9
    // and rows 2 to 5.
    ASSERT_EQ(S_OK, window->SetWindowPosition(2, 2, 8, 4));
    // Automation booleans: -1 is true and 0 is false.
    ASSERT_EQ(S_OK, window->put_AutoShow(autoShow ? -1 : 0));

    ASSERT_EQ(S_OK, rg.g.control->Run());
    ASSERT_TRUE(rg.g.WaitFor(EC_COMPLETE));
    // Starts at 1, which neither case expects, so a call that leaves it unwritten fails the test.
    LONG visible = 1;
    ASSERT_EQ(S_OK, window->get_Visible(&visible));
    if (autoShow) {
      EXPECT_EQ(-1, visible);
      EXPECT_EQ(kBlack, surface.At(2, 2));
      EXPECT_EQ(kRed, surface.At(6, 2));
      EXPECT_EQ(kRed, surface.At(9, 5));
      EXPECT_EQ(kUntouched, surface.At(10, 2));
      EXPECT_EQ(kUntouched, surface.At(1, 1));
    } else {
      EXPECT_EQ(0, visible);
      // The stream ran to its end, yet a hidden window must not have presented anything.
      EXPECT_EQ(0, surface.Presents());
      // Showing it later draws the last picture.
      ASSERT_EQ(S_OK, window->put_Visible(-1));
      // No new sample arrives after completion, so the renderer must have kept the last picture.
      EXPECT_EQ(kRed, surface.At(6, 2));
    }
    LONG left, top, width, height;
    ASSERT_EQ(S_OK, window->GetWindowPosition(&left, &top, &width, &height));
    EXPECT_EQ((std::vector<LONG>{2, 2, 8, 4}), (std::vector<LONG>{left, top, width, height}));
  }
}

TEST(VideoRenderer, SamplesWithoutTimesAreShownAtOnceTimedOnesOnTheClock) {
  using Clock = std::chrono::steady_clock;
  // Untimed: every picture is drawn as it comes, and the stream completes.
  {
    TestSurface surface(4, 2);
    RendererGraph rg(CLSID_VideoMixingRenderer, true, VideoType(MEDIASUBTYPE_YV12, 4, 2),
                     {BlackRed(), BlackRed(), BlackRed()});
    ASSERT_EQ(S_OK, rg.connected);
    ASSERT_EQ(S_OK, rg.renderer.As<IVMRWindowlessControl>()->SetVideoClippingWindow(&surface));
    ASSERT_EQ(S_OK, rg.g.control->Run());
    ASSERT_TRUE(rg.g.WaitFor(EC_COMPLETE));
    // Exactly one Present for each picture: none dropped, and none drawn twice.
    EXPECT_EQ(3, surface.Presents());
  }
  // Timed: the second picture is due 250 ms into the stream, so completion comes later.
  {
    TestSurface surface(4, 2);
    RendererGraph rg(CLSID_VideoMixingRenderer, true, VideoType(MEDIASUBTYPE_YV12, 4, 2),
                     {BlackRed(std::pair(0, 10 * kMs)), BlackRed(std::pair(250 * kMs, 260 * kMs))});
    ASSERT_EQ(S_OK, rg.connected);
    ASSERT_EQ(S_OK, rg.renderer.As<IVMRWindowlessControl>()->SetVideoClippingWindow(&surface));
    // Taken before Run, so the measured time includes the whole wait for the second picture. Only
    // a lower bound is checked, which a slow machine cannot break.
    const auto started = Clock::now();
    ASSERT_EQ(S_OK, rg.g.control->Run());
    ASSERT_TRUE(rg.g.WaitFor(EC_COMPLETE));
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(250));
    EXPECT_EQ(2, surface.Presents());
  }
  // Due far in the future: nothing is drawn, and Stop ends the wait.
  {
    TestSurface surface(4, 2);
    // 3,600,000 ms times 10,000 units of 100 ns, far beyond any wait in these tests.
    const REFERENCE_TIME hour = 3600LL * 1000 * kMs;
    RendererGraph rg(CLSID_VideoMixingRenderer, true, VideoType(MEDIASUBTYPE_YV12, 4, 2),
                     {BlackRed(std::pair(hour, hour + kMs))});
    ASSERT_EQ(S_OK, rg.connected);
    ASSERT_EQ(S_OK, rg.renderer.As<IVMRWindowlessControl>()->SetVideoClippingWindow(&surface));
    ASSERT_EQ(S_OK, rg.g.control->Run());
    LONG code = 0;
    // E_ABORT means that the 200 ms ran out before the stream completed.
    EXPECT_EQ(E_ABORT, rg.g.events->WaitForCompletion(200, &code));
    EXPECT_EQ(0, surface.Presents());
    // The renderer is still holding the picture until its time comes. Stop has to release that
    // wait, or the call would not return.
    ASSERT_EQ(S_OK, rg.g.control->Stop());
  }
}

TEST(VideoRenderer, AcceptsPlanarAndRgbPicturesInEitherFormatBlock) {
  struct Case {
    const char* what;
    CMediaType type;
    bool accepted;
  };
  const Case cases[] = {
      {"YV12", VideoType(MEDIASUBTYPE_YV12, 4, 2), true},
      {"I420", VideoType(MEDIASUBTYPE_I420, 4, 2), true},
      {"IYUV in VIDEOINFOHEADER2", VideoType(MEDIASUBTYPE_IYUV, 4, 2, true), true},
      {"RGB32 in VIDEOINFOHEADER2", VideoType(MEDIASUBTYPE_RGB32, 4, 2, true), true},
      {"RGB24", VideoType(MEDIASUBTYPE_RGB24, 4, 2), false},
      {"audio", CMediaType(MEDIATYPE_Audio), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No frames are needed, as only the connection is tested. The source offers just this one
    // type, so the renderer's answer to it decides the result.
    RendererGraph rg(CLSID_VideoRendererDefault, false, c.type, {});
    EXPECT_EQ(c.accepted, SUCCEEDED(rg.connected)) << std::hex << rg.connected;
  }
}

TEST(VideoRenderer, RgbPicturesAreDrawnUprightInTheWindow) {
  // 2x2 RGB32, bottom-up (positive height): memory holds the bottom row first.
  Frame frame{{0, 0, 255, 0, /**/ 0, 0, 255, 0, /**/ 0, 255, 0, 0, /**/ 0, 255, 0, 0}, std::nullopt};
  TestSurface surface(2, 2);
  // Pixels are stored as blue, green, red and an unused byte, so {0, 0, 255, 0} is red. This also
  // covers RGB32 with the larger format block.
  RendererGraph rg(CLSID_VideoMixingRenderer, true, VideoType(MEDIASUBTYPE_RGB32, 2, 2, true), {frame});
  ASSERT_EQ(S_OK, rg.connected);
  ASSERT_EQ(S_OK, rg.renderer.As<IVMRWindowlessControl9>()->SetVideoClippingWindow(&surface));
  ASSERT_EQ(S_OK, rg.g.control->Run());
  ASSERT_TRUE(rg.g.WaitFor(EC_COMPLETE));
  EXPECT_EQ(0xFF00FF00u, surface.At(0, 0));  // the top row is green
  EXPECT_EQ(kRed, surface.At(1, 1));         // the bottom row is red
}

TEST(VideoRenderer, ModeDecidesTheInterfacesAndIsFixedOnceConnected) {
  // Declared first so that it outlives the interface pointers and the graph below.
  ComScope com;
  auto renderer = NewRenderer(CLSID_VideoMixingRenderer);
  ASSERT_TRUE(renderer);
  auto config = renderer.As<IVMRFilterConfig9>();
  ASSERT_TRUE(config);

  // Windowed at first: IVideoWindow, which needs a connection.
  auto window = renderer.As<IVideoWindow>();
  ASSERT_TRUE(window);
  // Which control interface the filter hands out depends on its current mode, so the windowless
  // one must be missing here.
  EXPECT_FALSE(renderer.As<IVMRWindowlessControl>());
  EXPECT_EQ(VFW_E_NOT_CONNECTED, window->put_Owner(0));
  DWORD mode = 0;
  ASSERT_EQ(S_OK, config->GetRenderingMode(&mode));
  EXPECT_EQ(DWORD(VMRMode_Windowed), mode);

  // Two kinds of refusal: renderless is a known mode that is not supported, while 3 is no mode at
  // all.
  EXPECT_EQ(E_NOTIMPL, config->SetRenderingMode(VMR9Mode_Renderless));
  EXPECT_EQ(E_INVALIDARG, config->SetRenderingMode(3));
  // A single stream is accepted as it changes nothing; mixing several is not supported.
  EXPECT_EQ(S_OK, config->SetNumberOfStreams(1));
  EXPECT_EQ(E_NOTIMPL, config->SetNumberOfStreams(2));

  ASSERT_EQ(S_OK, config->SetRenderingMode(VMR9Mode_Windowless));
  // Switching the mode swaps the interfaces: the window interface is gone and both windowless
  // versions appear.
  EXPECT_FALSE(renderer.As<IVideoWindow>());
  EXPECT_TRUE(renderer.As<IVMRWindowlessControl>());
  EXPECT_TRUE(renderer.As<IVMRWindowlessControl9>());

  // Connected: the mode stays, and the graph finds no video window to forward to.
  Graph g;
  // An empty frame list is enough, because the graph is connected but never run.
  auto source = Hold(new FrameSource(VideoType(MEDIASUBTYPE_YV12, 4, 2), {}));
  ASSERT_EQ(S_OK, g.Add(source.Get(), u"source"));
  ASSERT_EQ(S_OK, g.Add(renderer.Get(), u"renderer"));
  ASSERT_EQ(S_OK, g.Connect(source.Get(), renderer.Get()));
  EXPECT_EQ(VFW_E_WRONG_STATE, config->SetRenderingMode(VMR9Mode_Windowed));
  // The graph itself still offers IVideoWindow; the call fails because no filter in it provides
  // one to forward to.
  EXPECT_EQ(E_NOINTERFACE, g.graph.As<IVideoWindow>()->put_Owner(0));
}

TEST(VideoRenderer, WindowlessBeforeThePictureShowsTheBorderColourAndLetterBoxes) {
  TestSurface surface(8, 8);
  RendererGraph rg(CLSID_VideoMixingRenderer, true, VideoType(MEDIASUBTYPE_YV12, 4, 2), {BlackRed()});
  ASSERT_EQ(S_OK, rg.connected);
  auto control = rg.renderer.As<IVMRWindowlessControl>();
  ASSERT_EQ(S_OK, control->SetBorderColor(RGB(0, 0, 255)));
  ASSERT_EQ(S_OK, control->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX));
  // Setting the window paints it at once, before the graph runs. The pixel checked next lies in
  // the middle, where the picture will later be.
  ASSERT_EQ(S_OK, control->SetVideoClippingWindow(&surface));
  EXPECT_EQ(0xFF0000FFu, surface.At(4, 4)) << "no picture yet: the border colour";

  ASSERT_EQ(S_OK, rg.g.control->Run());
  ASSERT_TRUE(rg.g.WaitFor(EC_COMPLETE));
  // A 2:1 picture in an 8x8 area: rows 2..5 hold it, the rest are bars.
  EXPECT_EQ(0xFF0000FFu, surface.At(0, 0));
  EXPECT_EQ(kBlack, surface.At(0, 2));
  EXPECT_EQ(kRed, surface.At(7, 5));
  EXPECT_EQ(0xFF0000FFu, surface.At(7, 6));
  RECT src{}, dst{};
  // No position was ever set, so the source rectangle must default to the whole 4x2 picture.
  ASSERT_EQ(S_OK, control->GetVideoPosition(&src, &dst));
  EXPECT_EQ(4, src.right);
  EXPECT_EQ(2, src.bottom);
  // A null device context is accepted for a repaint.
  EXPECT_EQ(S_OK, control->RepaintVideo(&surface, nullptr));
}

}  // namespace
