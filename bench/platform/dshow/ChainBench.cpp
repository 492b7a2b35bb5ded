// The cost of one sample through the graph runtime: the benchmark thread takes a buffer
// from a pushing pin and delivers it through a chain of five in-place pass-through filters
// into a renderer, in a running graph without a clock (so the renderer never waits).
// One iteration is one sample: GetDeliveryBuffer, five Receive calls, the render and the
// sample's return to its allocator.
#include <benchmark/benchmark.h>

#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseOutputPin.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/TransInPlaceFilter.h"

namespace {

// These ids are only handed to the base-class constructors: the filters are created with new, not
// through CoCreateInstance, so nothing has to be registered. All five pass-through filters share
// kPassClsid.
constexpr CLSID kPushClsid = MakeGuid("7A1F3C60-2B4D-4E5F-8A9B-0C1D2E3F4A01");
constexpr CLSID kPassClsid = MakeGuid("7A1F3C60-2B4D-4E5F-8A9B-0C1D2E3F4A02");
constexpr CLSID kSinkClsid = MakeGuid("7A1F3C60-2B4D-4E5F-8A9B-0C1D2E3F4A03");
constexpr int kChainLength = 5;

class PushFilter;

class PushPin final : public CBaseOutputPin {
 public:
  PushPin(PushFilter* filter, CCritSec* lock);
  // The major type is all that gets checked here. The pass-through filters and the renderer accept
  // any type, so this pin's single offer decides what the whole chain carries.
  HRESULT CheckMediaType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Video ? S_OK : S_FALSE; }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    // One type is offered: position 0 fills mt, and position 1 already ends the enumeration.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = CMediaType(MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_YV12);
    mt->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES*) override {
    // A few small buffers: the cost measured is the runtime's, not memory traffic.
    ALLOCATOR_PROPERTIES want{4, 4096, 1, 0}, actual{};
    // Asks for 4 buffers of 4096 bytes, alignment 1 and no prefix. The 1024 bytes each sample
    // later declares as its data must fit in one buffer.
    return alloc->SetProperties(&want, &actual);
  }
};

class PushFilter final : public CBaseFilter {
 public:
  PushFilter() : CBaseFilter(u"PushFilter", nullptr, &lock_, kPushClsid), pin_(this, &lock_) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  PushPin& Pin() { return pin_; }

 private:
  // Declared before pin_, so the lock is constructed before the pin that holds its address and
  // destroyed after it.
  CCritSec lock_;
  PushPin pin_;
};

// Defined only here because converting the PushFilter pointer to its base class needs the complete
// PushFilter type.
PushPin::PushPin(PushFilter* filter, CCritSec* lock) : CBaseOutputPin(u"PushPin", filter, lock, nullptr, u"Out") {}

class PassThrough final : public CTransInPlaceFilter {
 public:
  PassThrough() : CTransInPlaceFilter(u"PassThrough", nullptr, kPassClsid, nullptr, false) {}
  HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
  // Returning S_OK without touching the sample lets it travel on; a filter that held samples back
  // would make the count check at the end of the benchmark fail.
  HRESULT Transform(IMediaSample*) override { return S_OK; }
};

class NullRenderer final : public CBaseRenderer {
 public:
  NullRenderer() : CBaseRenderer(kSinkClsid, u"NullRenderer", nullptr, nullptr) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override {
    ++rendered;
    return S_OK;
  }
  int64_t rendered = 0;
};

// Skips index pins and fetches the next one; a filter without that many pins gives a null pointer.
// The caller owns the returned reference.
ComPtr<IPin> Pin(IBaseFilter* filter, int index) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.GetAddressOf());
  pins->Skip(ULONG(index));
  ComPtr<IPin> pin;
  ULONG fetched = 0;
  pins->Next(1, pin.GetAddressOf(), &fetched);
  return pin;
}

void BM_SampleThroughFivePassThroughs(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    // The inner block makes the graph, filters and interface pointers release their references
    // before CoUninitialize runs.
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    ComPtr<PushFilter> push(new PushFilter());
    ComPtr<NullRenderer> sink(new NullRenderer());
    std::vector<ComPtr<PassThrough>> chain;
    graph->AddFilter(push.Get(), u"push");
    // A borrowed pointer: push and chain keep the filters alive. Growth of the vector moves the
    // smart pointers, not the filters, so it stays valid.
    IBaseFilter* upstream = push.Get();
    int upstreamOut = 0;
    for (int i = 0; i < kChainLength; ++i) {
      chain.emplace_back(new PassThrough());
      graph->AddFilter(chain.back().Get(), nullptr);
      graph->ConnectDirect(Pin(upstream, upstreamOut).Get(), Pin(chain.back().Get(), 0).Get(), nullptr);
      upstream = chain.back().Get();
      // The push filter's output is pin 0, but a pass-through has its input at 0 and its output at
      // 1. From the second link on, pin 1 is therefore the upstream end.
      upstreamOut = 1;
    }
    graph->AddFilter(sink.Get(), u"sink");
    if (FAILED(graph->ConnectDirect(Pin(upstream, upstreamOut).Get(), Pin(sink.Get(), 0).Get(), nullptr))) {
      state.SkipWithError("the chain did not connect");
      return;
    }
    ComPtr<IMediaFilter> filter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
    // Done before Run, because a DirectShow graph left to itself picks a reference clock when it
    // starts.
    filter->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    control->Run();

    PushPin& out = push->Pin();
    for (auto _ : state) {
      IMediaSample* sample = nullptr;
      if (FAILED(out.GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
        state.SkipWithError("no buffer");
        break;
      }
      sample->SetActualDataLength(1024);
      out.Deliver(sample);
      // Deliver leaves the caller's reference in place, so it is dropped here to let the buffer go
      // back to the allocator. Without this, the four requested buffers would be used up and the
      // fifth GetDeliveryBuffer would wait.
      sample->Release();
    }
    state.SetItemsProcessed(state.iterations());
    // One iteration must give exactly one render, so a sample dropped anywhere in the chain turns
    // the timing into an error.
    if (sink->rendered != int64_t(state.iterations())) state.SkipWithError("samples were lost");
    control->Stop();
  }
  CoUninitialize();
}
BENCHMARK(BM_SampleThroughFivePassThroughs);

}  // namespace

BENCHMARK_MAIN();
