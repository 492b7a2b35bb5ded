/*
 * Builds inputs for overlay tests and measures what was drawn on them. A test makes a flat picture
 * with a matching media type, runs it through the code under test, then compares the luma of two
 * pictures by count or by bounding box; chroma changes go unnoticed there. PNG files,
 * legacy-encoded text and font descriptions feed the setters that load overlays. The functions
 * share no state.
 */
#include "tests/components/postvideo/OverlayTestPictures.h"

#include <iconv.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace overlaytest {

// Fills the whole buffer with y, then overwrites both chroma planes. At 320 x 240 luma takes 76800
// bytes, V starts at 76800 and U at 96000, each 19200 long.
TestPicture::TestPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
  const size_t luma = size_t(width) * height, chroma = size_t(width / 2) * (height / 2);
  bytes.assign(luma + 2 * chroma, y);
  std::memset(bytes.data() + luma, v, chroma);  // YV12: V plane first
  std::memset(bytes.data() + luma + chroma, u, chroma);
  view = *ViewYV12(bytes.data(), bytes.size(), width, width, height);
}

TestPicture::TestPicture(const TestPicture& other) : bytes(other.bytes) {
  // The view points into `bytes`, so a copy needs a view of its own buffer; a memberwise copy
  // would still point into `other`.
  view = *ViewYV12(bytes.data(), bytes.size(), other.view.yStride, other.view.width, other.view.height);
}

CMediaType Yv12Type(int width, int height, int64_t frameTime) {
  CMediaType type(MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_YV12);
  type.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  vih->AvgTimePerFrame = frameTime;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 12;
  vih->bmiHeader.biCompression = MakeFourcc('Y', 'V', '1', '2');
  vih->bmiHeader.biSizeImage = DWORD(*YV12BufferSize(width, height));
  type.SetSampleSize(vih->bmiHeader.biSizeImage);
  return type;
}

ChangeCount CountChanges(const YV12Picture& a, const YV12Picture& b, const RECT& region, int tolerance) {
  ChangeCount count;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (std::abs(int(a.y[size_t(y) * a.yStride + x]) - int(b.y[size_t(y) * b.yStride + x])) <= tolerance) continue;
      const bool in = x >= region.left && x < region.right && y >= region.top && y < region.bottom;
      ++(in ? count.inside : count.outside);
    }
  return count;
}

RECT ChangedBounds(const YV12Picture& a, const YV12Picture& b, int tolerance) {
  // Starts inverted, so the first changed pixel sets all four sides. Right and bottom are
  // exclusive: a lone change at (5, 7) gives {5, 7, 6, 8}.
  RECT r{a.width, a.height, 0, 0};
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (std::abs(int(a.y[size_t(y) * a.yStride + x]) - int(b.y[size_t(y) * b.yStride + x])) > tolerance) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x + 1);
        r.bottom = std::max<LONG>(r.bottom, y + 1);
      }
  if (r.right <= r.left) r = RECT{0, 0, 0, 0};
  return r;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) return false;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = false;
  context->width = width;
  context->height = height;
  context->pix_fmt = AV_PIX_FMT_RGBA;
  context->time_base = AVRational{1, 25};
  if (avcodec_open2(context, codec, nullptr) == 0) {
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) == 0) {
      // Copied row by row because libavcodec may pad its rows beyond width * 4 bytes.
      for (int y = 0; y < height; ++y)
        std::memcpy(frame->data[0] + size_t(y) * frame->linesize[0], rgba.data() + size_t(y) * width * 4,
                    size_t(width) * 4);
      if (avcodec_send_frame(context, frame) == 0 && avcodec_receive_packet(context, packet) == 0) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(packet->data), packet->size);
        ok = bool(out);
      }
    }
  }
  // Reached from success and failure alike once the three objects are allocated; an earlier step
  // that fails just leaves `ok` false.
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return ok;
}

std::string Encode(const std::string& utf8, const char* encoding) {
  iconv_t cd = iconv_open(encoding, "UTF-8");
  // Four output bytes per input byte, plus 16 spare, leave room for growth: an ASCII letter
  // doubles in UTF-16LE.
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  iconv(cd, &in, &inLeft, &dst, &dstLeft);
  iconv_close(cd);
  // iconv has lowered dstLeft by what it wrote, so the difference is the encoded length.
  out.resize(out.size() - dstLeft);
  return out;
}

LOGFONTW Font(const char16_t* face, int pixelHeight, bool bold) {
  LOGFONTW font{};
  // A negative height asks for the character height, without the internal leading a positive cell
  // height includes.
  font.lfHeight = -pixelHeight;
  font.lfWeight = bold ? 700 : 400;
  font.lfCharSet = 1;
  // Stops one unit short of the array, so the zero from the initializer still ends a long name.
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) font.lfFaceName[i] = face[i];
  return font;
}

}  // namespace overlaytest
