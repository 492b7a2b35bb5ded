// CBaseRenderer's races with state changes, driven through its input pin from a streaming
// thread of the test's own. A test clock and a renderer that can hold its end of stream
// widen the windows between the renderer's look at the state and what it does next, so that
// each interleaving happens every time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "EventRecorder.h"
#include "FilterTestSupport.h"
#include "TestSample.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VfwErrors.h"

using namespace std::chrono_literals;

namespace {

const CLSID kTestRenderer = MakeGuid("6A1F0C52-93B4-4E0B-9D8E-2B1C7E5A0F31");

// A one-shot gate: Open lets every Wait through.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool Wait(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A reference clock whose time the test sets. AdviseTime runs the test's hook (once) before
// it answers; the hook may signal the event itself, standing for an alarm that fires.
class TestClock final : public ComObject<IReferenceClock> {
 public:
  HRESULT GetTime(REFERENCE_TIME* time) override {
    *time = now;
    return S_OK;
  }
  HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT event, DWORD_PTR* cookie) override {
    *cookie = 1;
    std::function<void(HEVENT)> hook;
    std::swap(hook, onAdvise);
    if (hook) hook(event);
    return S_OK;
  }
  HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD_PTR) override { return S_OK; }

  std::atomic<REFERENCE_TIME> now{0};
  std::function<void(HEVENT)> onAdvise;  // set before the streaming thread starts
};

// Counts what it renders; its end of stream may run a hook first (the pin has checked the
// state by then), standing for a streaming thread that is preempted there.
class CountingRenderer final : public CBaseRenderer {
 public:
  CountingRenderer() : CBaseRenderer(kTestRenderer, u"Counting renderer", nullptr, nullptr) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DoRenderSample(IMediaSample*) override {
    ++rendered;
    return S_OK;
  }
  HRESULT EndOfStream() override {
    if (beforeEndOfStream) beforeEndOfStream();
    return CBaseRenderer::EndOfStream();
  }

  std::atomic<int> rendered{0};
  std::function<void()> beforeEndOfStream;  // set before the streaming thread starts
};

// A renderer on the test clock in a recording stand-in graph, its input pin unconnected
// (Receive and EndOfStream are called on it directly).
struct Rig {
  Rig() {
    renderer->JoinFilterGraph(graph.Get(), u"renderer");
    renderer->SetSyncSource(clock.Get());
    renderer->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.GetAddressOf()));
  }
  ~Rig() {
    renderer->Stop();
    renderer->SetSyncSource(nullptr);
    renderer->JoinFilterGraph(nullptr, nullptr);
  }
  ComScope com;
  ComPtr<EventRecorder> graph = MakeComObject<EventRecorder>();
  ComPtr<TestClock> clock = MakeComObject<TestClock>();
  ComPtr<CountingRenderer> renderer{new CountingRenderer};  // holds the first reference
  ComPtr<IMemInputPin> input;
};

// The alarm of a sample's time fires just as the filter pauses: both the alarm and the
// state change are signalled when the streaming thread wakes, and the alarm is seen first.
// A pause keeps the sample waiting; it is rendered when the filter runs again.
TEST(BaseRendererTest, AnAlarmDuringAPauseKeepsTheSampleWaiting) {
  Rig rig;
  Gate advised, paused;
  rig.clock->onAdvise = [&](HEVENT alarm) {
    advised.Open();
    paused.Wait();
    SetEvent(alarm);  // the sample's time has come, while the filter is paused
  };
  ASSERT_EQ(rig.renderer->Pause(), S_OK);
  ASSERT_EQ(rig.renderer->Run(0), S_OK);
  auto sample = SampleAt(100 * 10000, {1, 2, 3});  // due at 100 ms
  auto received = std::async(std::launch::async, [&] { return rig.input->Receive(sample.Get()); });
  ASSERT_TRUE(advised.Wait());
  ASSERT_EQ(rig.renderer->Pause(), S_OK);
  paused.Open();

  EXPECT_EQ(received.wait_for(300ms), std::future_status::timeout) << "the paused renderer let the sample go";
  EXPECT_EQ(rig.renderer->rendered, 0);
  rig.clock->now = 200 * 10000;
  ASSERT_EQ(rig.renderer->Run(0), S_OK);
  ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(received.get(), S_OK);
  EXPECT_EQ(rig.renderer->rendered, 1) << "the sample is rendered once the filter runs";
}

// The same alarm with a stop instead of a pause ends the wait without rendering.
TEST(BaseRendererTest, AnAlarmDuringAStopDropsTheSample) {
  Rig rig;
  Gate advised, stopped;
  rig.clock->onAdvise = [&](HEVENT alarm) {
    advised.Open();
    stopped.Wait();
    SetEvent(alarm);
  };
  ASSERT_EQ(rig.renderer->Run(0), S_OK);
  auto sample = SampleAt(100 * 10000, {1});
  auto received = std::async(std::launch::async, [&] { return rig.input->Receive(sample.Get()); });
  ASSERT_TRUE(advised.Wait());
  ASSERT_EQ(rig.renderer->Stop(), S_OK);
  stopped.Open();
  ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(received.get(), VFW_E_WRONG_STATE);
  EXPECT_EQ(rig.renderer->rendered, 0);
}

// An end of stream that passed the pin's state check before a Stop, and reaches the
// renderer after it, belongs to the run that ended: the next run neither completes at once
// nor rejects its samples.
TEST(BaseRendererTest, AnEndOfStreamRacingStopDoesNotOutliveTheRun) {
  Rig rig;
  Gate checked, stopped;
  rig.renderer->beforeEndOfStream = [&] {
    checked.Open();
    stopped.Wait();
  };
  ASSERT_EQ(rig.renderer->Pause(), S_OK);
  ASSERT_EQ(rig.renderer->Run(0), S_OK);
  auto ended = std::async(std::launch::async, [&] { return rig.renderer->InputPin()->EndOfStream(); });
  ASSERT_TRUE(checked.Wait());
  ASSERT_EQ(rig.renderer->Stop(), S_OK);
  stopped.Open();
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  ended.get();
  rig.renderer->beforeEndOfStream = nullptr;
  const size_t completesBefore = rig.graph->Count(EC_COMPLETE);

  // The next run.
  ASSERT_EQ(rig.renderer->Pause(), S_OK);
  ASSERT_EQ(rig.renderer->Run(0), S_OK);
  EXPECT_EQ(rig.graph->Count(EC_COMPLETE), completesBefore) << "the new run completed at once";
  auto sample = SampleAt(0, {7});
  EXPECT_EQ(rig.input->Receive(sample.Get()), S_OK) << "the new run rejects its samples";
  EXPECT_EQ(rig.renderer->rendered, 1);
  // Its own end of stream completes it once.
  EXPECT_EQ(rig.renderer->InputPin()->EndOfStream(), S_OK);
  EXPECT_EQ(rig.graph->Count(EC_COMPLETE), completesBefore + 1);
}

}  // namespace
