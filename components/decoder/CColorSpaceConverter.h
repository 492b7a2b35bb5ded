// CColorSpaceConverter ("color conver Source"): converts a decoded picture that the
// renderers or the post-video filter refuse into YV12, I420 or RGB32 with libswscale.
//
// Input: uncompressed video described by VIDEOINFOHEADER or VIDEOINFOHEADER2 in YV12, I420
// (IYUV), NV12, YUY2, UYVY, RGB24, RGB32, ARGB32, RGB565 or RGB555. The whole stored
// buffer (biWidth x |biHeight|, biWidth being the row pitch in pixels) is converted; the
// source and target rectangles are kept. RGB input with a positive height is read bottom
// row first, as bitmaps are stored.
//
// Output: the same picture size in YV12, I420 or RGB32 (offered in that order, each with
// VIDEOINFOHEADER first and VIDEOINFOHEADER2 second); RGB32 is written bottom row first.
// Each sample is converted by one libswscale pass straight into the output buffer; times
// and flags are those of the input sample.
//
// Locks: the transform base's. Transform runs on the streaming thread under the receive
// lock; the types are set while stopped.
#pragma once

#include <optional>

#include "components/decoder/PictureWriter.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/TransformFilter.h"

class CColorSpaceConverter final : public CTransformFilter {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

 private:
  // How an input sample's buffer is laid out: planes with null pointers, the offset of
  // each plane's first row in the buffer, and the bytes a sample must hold.
  struct InputLayout {
    PicturePlanes planes;
    size_t offsets[4] = {};
    size_t bytes = 0;
  };
  static std::optional<InputLayout> LayoutOf(const AM_MEDIA_TYPE& type);

  explicit CColorSpaceConverter(IUnknown* outer);

  ModuleObjectToken alive_;  // keeps the plugin file loaded while the filter exists
  InputLayout source_;       // set while stopped
  PictureGeometry target_;   // the agreed output picture
  PictureWriter writer_;     // under the receive lock
};
