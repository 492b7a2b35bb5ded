// The colour-space converter in a graph: pictures of a layout the renderers do not take
// (NV12, YUY2, bottom-up RGB24) come out as YV12 or RGB32 with the same colours; a
// compressed type is refused.
#include <gtest/gtest.h>

#include <functional>

#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/MediaGuids.h"
#include "tests/components/decoder/CountingSink.h"
#include "tests/components/decoder/DecoderGraph.h"
#include "tests/components/decoder/TypedSource.h"
#include "tests/filterdll/FilterDllFile.h"
#include "tests/platform/support/ComScope.h"

namespace {

using dectest::CountingSink;
using dectest::DecoderGraph;

constexpr LONG kWidth = 64, kHeight = 48;

// Describes one uncompressed 64x48 picture. The height is positive, which for RGB means the bottom
// row comes first in memory. The image size also becomes the fixed sample size: at 12 bits a
// pixel, 64 * 48 * 12 / 8 = 4608 bytes.
CMediaType PictureType(const GUID& subtype, WORD bits, DWORD compression) {
  CMediaType mt(MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  vih->bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, bits, compression, 0, 0, 0, 0, 0};
  vih->bmiHeader.biSizeImage = DibSize(vih->bmiHeader);
  // In 100 ns units: 40 ms a picture, or 25 pictures a second.
  vih->AvgTimePerFrame = 400000;
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  return mt;
}

// The defaults describe a run that never started, so after a refused connection only `connected`
// has a meaning.
struct ConverterRun {
  HRESULT connected = E_FAIL;
  LONG end = 0;
  CMediaType type;
  std::vector<uint8_t> first;
  int samples = 0;
};

// Runs source, converter and sink to the end and copies out what the sink saw. The sink accepts no
// subtype but `wanted`, which forces the converter to that output. The first connection that does
// not answer S_OK ends the run, and its code is returned.
ConverterRun Convert(const CMediaType& type, std::function<void(BYTE*, size_t)> fill, GUID wanted) {
  static FilterDllFile dll("elcsc.ax");  // stays loaded: filters of it may outlive a test
  ConverterRun run;
  DecoderGraph graph;
  ComPtr<IBaseFilter> source(new dectest::TypedSource(type, std::move(fill)));
  ComPtr<IBaseFilter> converter = dll.Create<IBaseFilter>(CLSID_ColorSpaceConverter);
  // The plain pointer gives access to the sink's own fields; sinkFilter holds the reference that
  // keeps it alive until the results are copied.
  auto* sink = new CountingSink(true);
  sink->keepFirst = true;
  sink->onlySubtype = wanted;
  ComPtr<IBaseFilter> sinkFilter(sink);
  graph.Add(source.Get(), u"source");
  graph.Add(converter.Get(), u"color conver Source");
  graph.Add(sinkFilter.Get(), u"sink");
  run.connected = graph.Connect(source.Get(), converter.Get());
  if (run.connected != S_OK) return run;
  run.connected = graph.Connect(converter.Get(), sinkFilter.Get());
  if (run.connected != S_OK) return run;
  run.end = graph.RunToEnd(10000);
  graph.control->Stop();
  std::lock_guard<std::mutex> hold(sink->lock);
  run.type = sink->type;
  run.first = sink->first;
  run.samples = sink->samples;
  return run;
}

TEST(ColorSpaceConverterTest, Nv12AndYuy2BecomeYv12WithTheSameColour) {
  ComScope com;
  // Three different values, so that swapped planes or mixed-up bytes show in the checks.
  const uint8_t y = 100, u = 50, v = 200;
  struct Case {
    CMediaType type;
    std::function<void(BYTE*, size_t)> fill;
  };
  const Case cases[] = {
      {PictureType(MEDIASUBTYPE_NV12, 12, MEDIASUBTYPE_NV12.Data1),
       [&](BYTE* p, size_t) {
         // NV12 is a full luma plane of 3072 bytes followed by 1536 bytes of interleaved U and V
         // pairs.
         std::memset(p, y, kWidth * kHeight);
         for (LONG i = 0; i < kWidth * kHeight / 2; i += 2) {
           p[kWidth * kHeight + i] = u;
           p[kWidth * kHeight + i + 1] = v;
         }
       }},
      {PictureType(MEDIASUBTYPE_YUY2, 16, MEDIASUBTYPE_YUY2.Data1),
       [&](BYTE* p, size_t bytes) {
         // Four bytes hold two pixels, each with its own Y and both sharing one U and one V.
         for (size_t i = 0; i + 3 < bytes; i += 4) {
           p[i] = y;
           p[i + 1] = u;
           p[i + 2] = y;
           p[i + 3] = v;
         }
       }},
  };
  for (const Case& c : cases) {
    ConverterRun run = Convert(c.type, c.fill, MEDIASUBTYPE_YV12);
    ASSERT_EQ(run.connected, S_OK);
    EXPECT_EQ(run.end, EC_COMPLETE);
    EXPECT_EQ(run.samples, 3);
    // Luma takes 3072 bytes and each chroma plane 768, 4608 in all. The checks read the middle of
    // each plane: V at 3072 + 384 = 3456 and U at 3840 + 384 = 4224.
    const size_t luma = kWidth * kHeight, chroma = luma / 4;
    ASSERT_EQ(run.first.size(), luma + 2 * chroma);
    EXPECT_EQ(run.first[luma / 2], y);
    EXPECT_EQ(run.first[luma + chroma / 2], v);  // YV12: V plane first
    EXPECT_EQ(run.first[luma + chroma + chroma / 2], u);
  }
}

TEST(ColorSpaceConverterTest, BottomUpRgb24BecomesRgb32KeepingRowOrder) {
  ComScope com;
  // Bottom row (first in memory) red, every other row blue.
  auto fill = [](BYTE* p, size_t) {
    // DIB rows are padded to a multiple of 4 bytes; 64 * 3 = 192 already is one.
    const size_t pitch = DibWidthBytes(kWidth, 24);
    for (LONG row = 0; row < kHeight; ++row)
      for (LONG x = 0; x < kWidth; ++x) {
        BYTE* px = p + row * pitch + x * 3;
        px[0] = row == 0 ? 0 : 255;  // B
        px[1] = 0;                   // G
        px[2] = row == 0 ? 255 : 0;  // R
      }
  };
  ConverterRun run = Convert(PictureType(MEDIASUBTYPE_RGB24, 24, BI_RGB), fill, MEDIASUBTYPE_RGB32);
  ASSERT_EQ(run.connected, S_OK);
  EXPECT_EQ(run.end, EC_COMPLETE);
  ASSERT_EQ(run.first.size(), size_t(kWidth * kHeight * 4));
  const auto* bmi = &reinterpret_cast<const VIDEOINFOHEADER*>(run.type.Format())->bmiHeader;
  ASSERT_GT(bmi->biHeight, 0);   // bottom-up, so the first row in memory is the bottom one
  EXPECT_EQ(run.first[2], 255);  // bottom row red
  EXPECT_EQ(run.first[0], 0);
  // A row of RGB32 takes 256 bytes, so this is the blue byte of the second row's first pixel. A
  // flipped picture would have blue in the first row and fail the checks above.
  EXPECT_EQ(run.first[kWidth * 4 + 0], 255);  // the row above blue
}

TEST(ColorSpaceConverterTest, RefusesCompressedVideo) {
  ComScope com;
  // The fill does nothing because a refused connection returns before the graph runs. A refusal on
  // either side of the converter satisfies the check.
  ConverterRun run = Convert(
      PictureType(MEDIASUBTYPE_H264, 24, MEDIASUBTYPE_H264.Data1), [](BYTE*, size_t) {}, MEDIASUBTYPE_YV12);
  EXPECT_NE(run.connected, S_OK);
}

}  // namespace
