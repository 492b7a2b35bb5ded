// CPreviewPin: an encoder's preview output. It offers packed YV12 pictures of the size the
// encoder receives and delivers a copy of each picture being encoded, without time
// stamps, only when the downstream allocator has a free buffer at that moment; otherwise
// the picture is dropped. So a slow or paused preview display never holds up the encode.
//
// Runs on the encoder's streaming thread (DeliverCopy, DeliverEndOfStream, flushes) and the
// application thread (connection, state). The layout it copies from is set while stopped.
#pragma once

#include "components/videoenc/Yv12Layout.h"
#include "platform/dshow/BaseOutputPin.h"

class CPreviewPin : public CBaseOutputPin {
 public:
  CPreviewPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);

  // The picture the encoder input carries (called when the input connects; nothing is
  // offered before).
  void SetInputLayout(const Yv12Layout& layout) { layout_ = layout; }

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) override;

  // Copies the picture in `data` (laid out as SetInputLayout said) into a free buffer and
  // delivers it; drops it when no buffer is free or the buffer is too small.
  void DeliverCopy(const uint8_t* data);

 private:
  Yv12Layout layout_;
};
