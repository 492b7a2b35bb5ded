// The preview bridge on the runtime's own filters: a YV12 source of the test's own stands
// in for the encoder's preview pin, the display graph ends in the runtime's video renderer
// drawing into a test surface.
#include "transcoder/engine/CDSPrevSink.h"
#include "transcoder/engine/CDSPrevSource.h"
#include "transcoder/engine/PinHelpers.h"
#include "transcoder/engine/PreviewBridge.h"

#include "tests/platform/dshow/filters/TestSample.h"
#include "tests/platform/dshow/filters/TestSurface.h"
#include "tests/platform/support/ComScope.h"
#include "tests/platform/support/Waiting.h"

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/VfwErrors.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Sends grey pictures from a small source filter through the preview bridge and looks at what
// arrives on a TestSurface. The bridge puts a sink into the transcode graph and shows the pictures
// through a display graph of its own, entered at its source filter. The tests connect first, then
// set the window, then start the display, and only then run the graph or deliver pictures by hand.
// The last two tests check the picture copy and the format parsing on plain buffers, without any
// graph.
constexpr CLSID CLSID_PictureSource = MakeGuid("0B1A7C55-3E2D-4F60-9A81-7C6D5E4F3A21");
constexpr LONG kWidth = 64, kHeight = 48;
// REFERENCE_TIME counts units of 100 nanoseconds, so ten million make a second.
constexpr REFERENCE_TIME kOneSecond = 10000000;

CMediaType PictureType(const GUID& subtype, WORD bitCount) {
  CMediaType type(MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = kOneSecond;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bitCount;
  // For YV12 the first field of the subtype GUID is the FOURCC itself, which is what biCompression
  // holds for such formats.
  info.bmiHeader.biCompression = subtype.Data1;
  // A YV12 picture takes 64 * 48 * 12 / 8 = 4608 bytes, an RGB32 one 64 * 48 * 32 / 8 = 12288. The
  // stream takes its buffer size and fill length from this value through the sample size.
  info.bmiHeader.biSizeImage = kWidth * kHeight * bitCount / 8;
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  type.SetSampleSize(info.bmiHeader.biSizeImage);
  return type;
}

// Pushes `count` mid-grey pictures stamped one second apart: a sink that waited for the
// stamps would take count - 1 seconds.
class PictureStream final : public CSourceStream {
 public:
  PictureStream(CSource* filter, HRESULT* phr, CMediaType type)
      : CSourceStream(u"PictureStream", phr, filter, u"Out"), type_(std::move(type)) {}

  // Offers one type whatever the other side wants, so a pin that cannot take it has nothing to
  // fall back on.
  HRESULT GetMediaType(CMediaType* pmt) override {
    *pmt = type_;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    // Two buffers of one picture each, alignment 1 and no prefix; what the downstream pin asked
    // for is ignored.
    ALLOCATOR_PROPERTIES wanted{2, static_cast<LONG>(type_.GetSampleSize()), 1, 0}, granted{};
    return allocator->SetProperties(&wanted, &granted);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE ends the stream, which lets the graph report EC_COMPLETE. The counter is never set
    // back, so a source delivers its pictures in one run only.
    if (next_ == count) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // 0x80 in every byte is middle luma and also neutral chroma, so the picture is grey without
    // filling the planes separately.
    std::memset(data, 0x80, type_.GetSampleSize());
    sample->SetActualDataLength(static_cast<LONG>(type_.GetSampleSize()));
    REFERENCE_TIME start = next_ * kOneSecond, stop = start + kOneSecond;
    sample->SetTime(&start, &stop);
    ++next_;
    return S_OK;
  }

  int count = 6;

 private:
  CMediaType type_;
  int next_ = 0;  // only the streaming thread touches it
};

class PictureSource final : public CSource {
 public:
  explicit PictureSource(CMediaType type) : CSource(u"PictureSource", nullptr, CLSID_PictureSource) {
    HRESULT hr = S_OK;
    stream = new PictureStream(this, &hr, std::move(type));
  }
  PictureStream* stream;  // owned by the filter
};

class PreviewBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_)), S_OK);
    ASSERT_EQ(graph_.As(&control_), S_OK);
    ASSERT_EQ(graph_.As(&events_), S_OK);
  }
  void AddSource(const CMediaType& type) {
    source_ = new PictureSource(type);
    // This pointer holds the reference that keeps the filter alive; source_ is a plain pointer to
    // the same object and must not outlive it.
    sourceFilter_ = static_cast<IBaseFilter*>(source_);
    ASSERT_EQ(graph_->AddFilter(sourceFilter_.Get(), u"source"), S_OK);
  }
  bool HasFilter(const char16_t* name) {
    ComPtr<IBaseFilter> found;
    return SUCCEEDED(graph_->FindFilterByName(name, found.GetAddressOf()));
  }

  // Stands first because members are destroyed in reverse order: the graph pointers below are
  // released before the COM scope ends.
  ComScope com_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEventEx> events_;
  PictureSource* source_ = nullptr;
  ComPtr<IBaseFilter> sourceFilter_;
};

TEST_F(PreviewBridgeTest, PicturesReachTheDisplayWithoutPacingTheTranscode) {
  AddSource(PictureType(MEDIASUBTYPE_YV12, 12));
  TestSurface surface(kWidth, kHeight);
  {
    // The inner block ends the bridge before the surface, to which it holds only a plain pointer.
    PreviewBridge bridge;
    ASSERT_TRUE(bridge.Connect(graph_.Get(), FirstOutputPin(sourceFilter_.Get()).Get()));
    EXPECT_TRUE(HasFilter(u"Preview Sink"));
    bridge.window = &surface;
    ASSERT_TRUE(bridge.Start());
    bridge.Resize(kWidth, kHeight);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(control_->Run(), S_OK);
    LONG_PTR param = 0;
    // Six pictures paced by their stamps would need about 5 seconds. That still fits the 10-second
    // wait, so a paced run completes here and is caught by the 3-second limit below.
    EXPECT_TRUE(WaitForGraphEvent(events_.Get(), EC_COMPLETE, &param, 10000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_GT(surface.Presents(), 0);
    const uint32_t pixel = surface.At(kWidth / 2, kHeight / 2);
    // Reads the green byte. Luma 0x80 becomes 128 in a full-range conversion and (128 - 16) * 255
    // / 219, about 130, in a video-range one; the tolerance of 8 admits both.
    EXPECT_NEAR(static_cast<int>(pixel >> 8 & 0xFF), 0x80, 8);  // grey
    control_->Stop();
    EXPECT_TRUE(bridge.StopDisplay());
  }
}

TEST_F(PreviewBridgeTest, APreviewFormatOtherThanYv12LeavesNoSinkInTheGraph) {
  AddSource(PictureType(MEDIASUBTYPE_RGB32, 32));
  PreviewBridge bridge;
  EXPECT_FALSE(bridge.Connect(graph_.Get(), FirstOutputPin(sourceFilter_.Get()).Get()));
  EXPECT_FALSE(HasFilter(u"Preview Sink"));
  // The graph runs to its end without the sink.
  ASSERT_EQ(control_->Run(), S_OK);
  control_->Stop();
}

TEST_F(PreviewBridgeTest, FlushNotificationsReachTheRenderer) {
  AddSource(PictureType(MEDIASUBTYPE_YV12, 12));
  TestSurface surface(kWidth, kHeight);
  PreviewBridge bridge;
  ASSERT_TRUE(bridge.Connect(graph_.Get(), FirstOutputPin(sourceFilter_.Get()).Get()));
  bridge.window = &surface;
  ASSERT_TRUE(bridge.Start());
  // The test delivers pictures straight to the display side. The transcode graph never runs here,
  // so each present can be matched to a delivery.
  ComPtr<IPrevSource> source = bridge.sourceFilter.As<IPrevSource>();
  auto picture = MakeComObject<TestSample>(kWidth * kHeight * 3 / 2);
  picture->SetBytes(std::vector<uint8_t>(kWidth * kHeight * 3 / 2, 0x80));

  ASSERT_EQ(source->DeliverPicture(picture.Get()), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return surface.Presents() == 1; }));
  // While the renderer flushes it refuses pictures; an output pin answering BeginFlush
  // with E_UNEXPECTED would leave it drawing.
  EXPECT_EQ(source->NotifyBeginFlush(), S_OK);
  source->DeliverPicture(picture.Get());
  // Nothing signals that a picture was refused, so a fixed pause gives a wrong present time to
  // show up before the count is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(surface.Presents(), 1);
  EXPECT_EQ(source->NotifyEndFlush(), S_OK);
  source->DeliverPicture(picture.Get());
  // The count is 2 and not 3: the picture delivered during the flush is dropped, not kept for
  // later.
  EXPECT_TRUE(WaitUntil([&] { return surface.Presents() == 2; }));
  bridge.StopDisplay();
  // A stopped display drops pictures (stopping may repaint once by itself).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Taken after the pause, so a repaint caused by stopping is already in the baseline.
  const int afterStop = surface.Presents();
  source->DeliverPicture(picture.Get());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(surface.Presents(), afterStop);
}

TEST(PreviewCopyTest, CopiesRowsAtTheStrideOnlyWhenBothSidesAreLargeEnough) {
  const int w = 4, h = 2;
  std::vector<uint8_t> in{1, 2, 3, 4, 5, 6, 7, 8, /*U*/ 9, 10, /*V*/ 11, 12};
  // Two luma rows at stride 8 take 16 bytes, and one row for each of the two chroma planes at half
  // that stride takes 8, 24 in all. The source holds 8 + 2 + 2 = 12.
  std::vector<uint8_t> out(8 * 2 + 2 * 4 * 1, 0);
  ASSERT_TRUE(CopyYv12(in.data(), in.size(), out.data(), out.size(), w, h, 8));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 0, 0, 11, 12, 0, 0}));
  struct Case {
    size_t inSize, outSize;
    // One source byte short of 12, one target byte short of 24, and a stride below the width of 4.
    // The real vectors keep their full size; only the sizes passed in are smaller.
    int stride;
  } refused[] = {{11, out.size(), 8}, {in.size(), out.size() - 1, 8}, {in.size(), out.size(), 2}};
  for (const Case& c : refused) {
    // The fill value shows any partial copy: the sizes have to be checked before the first byte is
    // written.
    std::vector<uint8_t> untouched(out.size(), 0xEE);
    EXPECT_FALSE(CopyYv12(in.data(), c.inSize, untouched.data(), c.outSize, w, h, c.stride));
    EXPECT_EQ(untouched, std::vector<uint8_t>(out.size(), 0xEE));
  }
}

TEST(PreviewCopyTest, SinkFormatFromEitherVideoInfoBlock) {
  PreviewFormat format;
  ASSERT_TRUE(PreviewFormatOf(PictureType(MEDIASUBTYPE_YV12, 12), format));
  EXPECT_EQ(format.width, kWidth);
  EXPECT_EQ(format.height, kHeight);
  EXPECT_EQ(format.frameSize, kWidth * kHeight * 12 / 8);
  EXPECT_EQ(format.frameDuration, kOneSecond);
  CMediaType truncated = PictureType(MEDIASUBTYPE_YV12, 12);
  // The first 40 bytes of a VIDEOINFOHEADER end right before AvgTimePerFrame, so both the duration
  // and the bitmap header are missing. They are copied out first because SetFormat replaces the
  // block that Format() points into.
  const std::vector<BYTE> head(truncated.Format(), truncated.Format() + 40);
  truncated.SetFormat(head.data(), static_cast<ULONG>(head.size()));
  EXPECT_FALSE(PreviewFormatOf(truncated, format));
}

}  // namespace
