// Graph pieces of the built-in filter tests: a pushing source of given frames, a recording
// sink, and a graph wrapper whose waits all end on a time-out.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/VfwErrors.h"
#include "tests/platform/support/Waiting.h"

namespace filtertest {

constexpr CLSID CLSID_FrameSource = MakeGuid("3F1D7A20-5B6C-4E8F-9A0B-1C2D3E4F5A61");
constexpr CLSID CLSID_RecordingSink = MakeGuid("3F1D7A20-5B6C-4E8F-9A0B-1C2D3E4F5A62");
constexpr REFERENCE_TIME kMs = 10000;  // 100 ns units per millisecond
constexpr LONG kWaitMs = 5000;         // every wait of these tests ends after this

// One sample's content and flags, as sent or as received.
struct Frame {
  std::vector<uint8_t> bytes;
  std::optional<std::pair<REFERENCE_TIME, REFERENCE_TIME>> time;  // none: no time stamps
  bool sync = true;
  bool discontinuity = false;
};

// A pushing source whose one pin ("Out") offers `type` and sends `frames` in order, then
// end of stream.
class FrameSource final : public CSource {
 public:
  FrameSource(const CMediaType& type, std::vector<Frame> frames) : CSource(u"FrameSource", nullptr, CLSID_FrameSource) {
    HRESULT hr = S_OK;
    new Stream(this, &hr, type, std::move(frames));  // the filter owns its pins
  }

 private:
  class Stream final : public CSourceStream {
   public:
    Stream(FrameSource* filter, HRESULT* phr, const CMediaType& type, std::vector<Frame> frames)
        : CSourceStream(u"FrameSource pin", phr, filter, u"Out"), type_(type), frames_(std::move(frames)) {}

    HRESULT GetMediaType(CMediaType* pmt) override {
      *pmt = type_;
      return S_OK;
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES*) override {
      LONG largest = 1;
      for (const Frame& f : frames_) largest = std::max(largest, LONG(f.bytes.size()));
      ALLOCATOR_PROPERTIES want{3, largest, 1, 0}, actual{};
      return alloc->SetProperties(&want, &actual);
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
      size_t i;
      {
        std::lock_guard hold(lock_);
        if (next_ >= frames_.size()) return S_FALSE;
        i = next_++;
      }
      const Frame& f = frames_[i];
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::copy(f.bytes.begin(), f.bytes.end(), data);
      sample->SetActualDataLength(LONG(f.bytes.size()));
      if (f.time) {
        REFERENCE_TIME start = f.time->first, stop = f.time->second;
        sample->SetTime(&start, &stop);
      }
      sample->SetSyncPoint(f.sync);
      sample->SetDiscontinuity(f.discontinuity);
      return S_OK;
    }

   private:
    CMediaType type_;
    std::vector<Frame> frames_;
    std::mutex lock_;  // protects next_ (the streaming thread restarts after a stop)
    size_t next_ = 0;
  };
};

// A renderer that accepts every type of `major` and records each sample it renders.
class RecordingSink final : public CBaseRenderer {
 public:
  explicit RecordingSink(const GUID& major)
      : CBaseRenderer(CLSID_RecordingSink, u"RecordingSink", nullptr, nullptr), major_(major) {}

  HRESULT CheckMediaType(const CMediaType* pmt) override {
    return pmt->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    Frame f;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    f.bytes.assign(data, data + sample->GetActualDataLength());
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (hr == S_OK) f.time.emplace(start, stop);
    if (hr == VFW_S_NO_STOP_TIME) f.time.emplace(start, -1);
    f.sync = sample->IsSyncPoint() == S_OK;
    f.discontinuity = sample->IsDiscontinuity() == S_OK;
    std::lock_guard hold(lock_);
    frames_.push_back(std::move(f));
    return S_OK;
  }
  std::vector<Frame> Frames() {
    std::lock_guard hold(lock_);
    return frames_;
  }

 private:
  GUID major_;
  std::mutex lock_;  // frames_ is written by the streaming thread, read by the test
  std::vector<Frame> frames_;
};

// Takes the first reference of a new base-class object.
template <class T>
ComPtr<T> Hold(T* object) {
  object->NonDelegatingAddRef();
  ComPtr<T> held(object);
  object->NonDelegatingRelease();
  return held;
}

inline ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION wanted) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.GetAddressOf()))) return {};
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted) return pin;
  }
  return {};
}

// A filter graph manager and its control and event interfaces.
struct Graph {
  Graph() {
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(graph.GetAddressOf())));
    control = graph.As<IMediaControl>();
    events = graph.As<IMediaEventEx>();
  }
  ~Graph() {
    if (control) control->Stop();
  }
  HRESULT Add(IBaseFilter* filter, const char16_t* name) { return graph->AddFilter(filter, name); }
  HRESULT Connect(IBaseFilter* from, IBaseFilter* to) {
    ComPtr<IPin> out = PinOf(from, PINDIR_OUTPUT), in = PinOf(to, PINDIR_INPUT);
    if (!out || !in) return E_FAIL;
    return graph->ConnectDirect(out.Get(), in.Get(), nullptr);
  }
  // Waits (at most kWaitMs) for `code`; false on the time-out. Other events are skipped.
  bool WaitFor(LONG code, LONG_PTR* param1 = nullptr) { return WaitForGraphEvent(events.Get(), code, param1, kWaitMs); }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
};

}  // namespace filtertest
