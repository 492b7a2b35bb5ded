// IStreamDelivery: how a filter that draws a sparse stream into another one (subtitles into
// pictures) learns that the sparse stream's samples due by a time have reached it.
//
// A splitter delivers each output pin from its own thread (DeliveryQueues), so nothing
// orders the subtitle pin's delivery of a subtitle before the video pin's delivery of the
// picture at the same time: when the subtitle pin's thread is held up (a loaded machine),
// the picture would be drawn without the subtitle it should carry. The media type cannot
// say how far a stream has been delivered, so the splitter's subtitle output pins answer
// this interface; the renderer asks the pin connected to it before it draws a picture. A
// pin without the interface gives no such guarantee (its samples are drawn as they come).
#pragma once

#include "platform/com/Unknown.h"
#include "platform/kernel/WinTypes.h"

constexpr IID IID_IStreamDelivery = MakeGuid("2E192672-A888-4431-A3E5-D2787E74EBF8");

class IStreamDelivery : public IUnknown {
 public:
  // Waits up to `milliseconds` until every sample of the pin's stream that starts at or
  // before `time` (100 ns, in the current segment) and that the source holds has been
  // delivered: downstream's Receive returned. S_OK when so, also when nothing more can come
  // for that time (the stream ended, its delivery failed, the pin is flushing, stopping or
  // not streaming); S_FALSE when the time ran out first.
  virtual HRESULT WaitDelivered(REFERENCE_TIME time, DWORD milliseconds) = 0;
};

ORX_DECLARE_IID(IStreamDelivery, IID_IStreamDelivery);
