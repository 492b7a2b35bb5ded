// CDSPrevSource: the source filter of the preview display graph. It has no thread of its
// own: the transcoding graph's streaming thread calls DeliverPicture (through the sink),
// which copies the YV12 picture into a buffer of the display graph, row by row at the
// output's stride, and delivers it to the renderer.
//
// A picture is dropped, never waited for, when the display is stopped, the pin is not
// connected, no buffer is free at once, or either side is too small for the picture's
// rows. So the preview can never hold up the transcode.
//
// Locks: the filter lock (filterLock_, the base filter's state lock) guards the state test
// and is released before the delivery; the delivery lock (deliveryLock_) serialises
// deliveries and guards format_ and stride_. Order: filter lock before delivery lock (the
// pin's negotiation, under the filter lock, sets the stride); a delivery never takes the
// filter lock while it holds the delivery lock.
#pragma once

#include "transcoder/engine/CDSPrevOPin.h"
#include "transcoder/engine/PreviewInterfaces.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CritSec.h"

#include <memory>

class CDSPrevSource final : public CBaseFilter, public IPrevSource {
 public:
  // A new source holding its first reference.
  static ComPtr<IBaseFilter> Create();
  ~CDSPrevSource() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  // IPrevSource
  HRESULT DeliverPicture(IMediaSample* sample) override;
  HRESULT NotifyBeginFlush() override;
  HRESULT NotifyEndFlush() override;
  HRESULT SetPreviewFormat(const PreviewFormat* format) override;

  // For the pin.
  PreviewFormat Format();
  void SetStride(int32_t stride);
  int32_t Stride();

 private:
  explicit CDSPrevSource(HRESULT* phr);
  // True when the display runs (or is paused) and the pin is connected.
  bool CanDeliver();
  // Copies the packed YV12 picture of `in` into `out` at stride_; false when either buffer
  // is too small.
  bool CopyPicture(IMediaSample* in, IMediaSample* out);

  CCritSec filterLock_;
  CCritSec deliveryLock_;
  std::unique_ptr<CDSPrevOPin> pin_;
  PreviewFormat format_;  // guarded by deliveryLock_
  int32_t stride_ = 0;    // pixels; guarded by deliveryLock_
};

// Copies a packed YV12 picture of width x height (rows of `width` bytes, the two chroma
// planes of half width and height after the luma plane) into a buffer whose rows are
// `stride` bytes apart (chroma rows stride / 2). False, with nothing copied, when the
// input is shorter than width x height x 3 / 2 or the output shorter than
// stride x height x 3 / 2, or when the stride is below the width.
bool CopyYv12(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, int32_t width, int32_t height,
              int32_t stride);
