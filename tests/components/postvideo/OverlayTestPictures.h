// Pictures, files and checks shared by the post-video and subtitle renderer tests: flat
// YV12 test pictures and their media types, counts of changed luma pixels in and out of a
// region, PNG files written with libavcodec and text in legacy encodings made with iconv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/postvideo/YV12Picture.h"
#include "platform/dshow/Geometry.h"
#include "platform/dshow/LogFont.h"
#include "platform/dshow/MediaType.h"

namespace overlaytest {

// A YV12 buffer of its own, every pixel (y, u, v).
struct TestPicture {
  TestPicture(int width, int height, uint8_t y = 100, uint8_t u = 128, uint8_t v = 128);
  TestPicture(const TestPicture& other);
  TestPicture& operator=(const TestPicture&) = delete;

  std::vector<uint8_t> bytes;
  YV12Picture view;

  uint8_t Luma(int x, int y) const { return view.y[size_t(y) * view.yStride + x]; }
  uint8_t U(int x, int y) const { return view.u[size_t(y / 2) * view.cStride + x / 2]; }
  uint8_t V(int x, int y) const { return view.v[size_t(y / 2) * view.cStride + x / 2]; }
};

// MEDIATYPE_Video / YV12 with a VIDEOINFOHEADER of width x height (pitch = width).
CMediaType Yv12Type(int width, int height, int64_t frameTime = 400000);

// Luma pixels of `a` and `b` (same size) that differ by more than `tolerance`, inside and
// outside `region`.
struct ChangeCount {
  int inside = 0;
  int outside = 0;
};
ChangeCount CountChanges(const YV12Picture& a, const YV12Picture& b, const RECT& region, int tolerance = 2);

// The smallest rectangle holding every changed luma pixel (empty when none).
RECT ChangedBounds(const YV12Picture& a, const YV12Picture& b, int tolerance = 2);

// Writes straight RGBA pixels as a PNG file; false when libavcodec cannot.
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);

// UTF-8 text converted into `encoding` with iconv ("GB18030", "BIG5", "UTF-16LE").
std::string Encode(const std::string& utf8, const char* encoding);

// A LOGFONTW with this face (at most 31 units) and text height in pixels.
LOGFONTW Font(const char16_t* face, int pixelHeight, bool bold = false);

}  // namespace overlaytest
