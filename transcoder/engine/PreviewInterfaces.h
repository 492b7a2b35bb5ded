// The program's own interfaces between the two filters of the preview bridge: the sink in
// the transcoding graph (IPrevSink) hands every encoder preview picture and the picture
// format to the source in the display graph (IPrevSource).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/SampleInterfaces.h"

#include <cstdint>

// The class id both bridge filters report.
constexpr CLSID CLSID_DSPrev = MakeGuid("FEED43D0-AAC5-45D2-BF39-83EFF4EEC57C");
constexpr IID IID_IPrevSink = MakeGuid("5A3C7E21-96B4-4D0F-8C1E-2F7B9D64A310");
constexpr IID IID_IPrevSource = MakeGuid("5A3C7E22-96B4-4D0F-8C1E-2F7B9D64A310");

// The picture the sink passes to the source.
struct PreviewFormat {
  uint32_t compression = 0;   // FOURCC
  int64_t frameDuration = 0;  // AvgTimePerFrame, 100 ns
  int32_t width = 0;          // pixels
  int32_t height = 0;         // pixels
  int32_t bitsPerPixel = 0;
  int32_t frameSize = 0;  // bitsPerPixel x height x width / 8
  int32_t aspectX = 0;    // 0 for a VIDEOINFOHEADER format
  int32_t aspectY = 0;
};

class IPrevSource : public IUnknown {
 public:
  // Slot 3: copies the picture into a buffer of the display graph and delivers it. The
  // sample stays the caller's.
  virtual HRESULT DeliverPicture(IMediaSample* sample) = 0;
  virtual HRESULT NotifyBeginFlush() = 0;  // slot 4
  virtual HRESULT NotifyEndFlush() = 0;    // slot 5
  // Slot 6: the record is copied.
  virtual HRESULT SetPreviewFormat(const PreviewFormat* format) = 0;
};
ORX_DECLARE_IID(IPrevSource, IID_IPrevSource);

class IPrevSink : public IUnknown {
 public:
  // Slot 3: the source to feed (AddRef'ed by the sink), or null to stop feeding.
  virtual HRESULT SetPreviewSource(IPrevSource* source) = 0;
};
ORX_DECLARE_IID(IPrevSink, IID_IPrevSink);
