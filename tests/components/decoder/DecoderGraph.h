// A filter graph for the decoder tests: adds filters, connects pins directly, runs to the
// end with a time-out, and answers how it ended (EC_COMPLETE, EC_ERRORABORT, or 0 when
// nothing came in time). The graph runs without a clock, so renderers take samples at once.
#pragma once

#include <string>

#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/EventCodes.h"

namespace dectest {

// The first pin of `filter` in `direction` (empty when none).
inline ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  ComPtr<IPin> found;
  if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return found;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    ComPtr<IPin> held;
    held.Attach(pin);
    PIN_DIRECTION d;
    if (SUCCEEDED(held->QueryDirection(&d)) && d == direction) return held;
  }
  return found;
}

class DecoderGraph {
 public:
  DecoderGraph() {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    graph.As(&control);
    graph.As(&events);
    graph.As(&seeking);
    ComPtr<IMediaFilter> media;
    graph.As(&media);
    if (media) media->SetSyncSource(nullptr);
  }
  ~DecoderGraph() {
    if (control) control->Stop();
  }

  HRESULT Add(IBaseFilter* filter, const char16_t* name) { return graph->AddFilter(filter, name); }
  HRESULT Connect(IPin* out, IPin* in) { return graph->ConnectDirect(out, in, nullptr); }
  HRESULT Connect(IPin* out, IBaseFilter* downstream) {
    ComPtr<IPin> in = FirstPin(downstream, PINDIR_INPUT);
    return in ? Connect(out, in.Get()) : E_FAIL;
  }
  HRESULT Connect(IBaseFilter* upstream, IBaseFilter* downstream) {
    ComPtr<IPin> out = FirstPin(upstream, PINDIR_OUTPUT);
    return out ? Connect(out.Get(), downstream) : E_FAIL;
  }

  // Runs the graph and waits for EC_COMPLETE or EC_ERRORABORT; the code that came, or 0.
  LONG RunToEnd(LONG timeoutMs) {
    if (FAILED(control->Run())) return -1;
    return WaitForEnd(timeoutMs);
  }
  LONG WaitForEnd(LONG timeoutMs) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&code, &p1, &p2, timeoutMs) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_ERRORABORT) return code;
    }
    return 0;
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
};

}  // namespace dectest
