// CPreviewPin: an encoder's preview output. It offers packed YV12 pictures of the size the
// encoder receives and delivers a copy of each picture being encoded, without time
// stamps, only when the downstream allocator has a free buffer at that moment; otherwise
// the picture is dropped.
//
// So that a slow or paused preview display never holds up the encode, the pin delivers
// from its own thread (a COutputQueue): the encoder's streaming thread only copies the
// picture into a free buffer (never waiting for one) and queues it. With the one buffer
// the pin asks for, a picture still queued or still being shown makes the next ones drop.
// End of stream and flushes pass through the same queue, in order.
//
// Threads: the encoder's streaming thread (DeliverCopy, end of stream, flushes), the
// application thread (connection, Active/Inactive under the filter lock) and the queue's
// thread (downstream calls). The layout it copies from is set while stopped.
#pragma once

#include <memory>
#include "components/videoenc/Yv12Layout.h"

#include "platform/dshow/BaseOutputPin.h"
#include "platform/dshow/OutputQueue.h"

class CPreviewPin : public CBaseOutputPin {
 public:
  CPreviewPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);

  // The picture the encoder input carries (called when the input connects; nothing is
  // offered before).
  void SetInputLayout(const Yv12Layout& layout) { layout_ = layout; }

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) override;

  HRESULT Active() override;
  HRESULT Inactive() override;
  // End of stream and flushes, in order behind the queued picture (the queue's thread calls
  // the Deliver... methods).
  HRESULT QueueEndOfStream();
  HRESULT QueueBeginFlush();
  HRESULT QueueEndFlush();

  // Copies the picture in `data` (laid out as SetInputLayout said) into a free buffer and
  // delivers it; drops it when no buffer is free or the buffer is too small.
  void DeliverCopy(const uint8_t* data);

 private:
  Yv12Layout layout_;
  std::unique_ptr<COutputQueue> queue_;  // made at the first Active, lives with the pin
};
