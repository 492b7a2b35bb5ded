// The filter graph manager with real streaming threads: names, the state machine, events,
// end-of-stream aggregation, errors of streaming threads, seeking while running, clock
// scheduling and stopping without deadlock.
#include <atomic>

#include "tests/platform/dshow/GraphTestFilters.h"

#include "platform/dshow/SourceSeeking.h"
#include "tests/support/DiagRecorder.h"

using namespace dshowtest;

namespace {

// source -> pass -> sink, connected, with every state change logged.
struct Chain {
  // The filters must be in the graph before they are connected. Pin 0 of the pass filter is its
  // input and pin 1 its output. All three filters share one log, so their calls can be compared in
  // order across filters.
  explicit Chain(CallLog* log = nullptr)
      : source(Make<TestSource>(log)), pass(Make<TestPassThrough>(log)), sink(Make<TestSink>(log)) {
    EXPECT_EQ(S_OK, g.Add(source.Get(), u"source"));
    EXPECT_EQ(S_OK, g.Add(pass.Get(), u"pass"));
    EXPECT_EQ(S_OK, g.Add(sink.Get(), u"sink"));
    EXPECT_EQ(S_OK, g.Connect(source.Get(), 0, pass.Get(), 0));
    EXPECT_EQ(S_OK, g.Connect(pass.Get(), 1, sink.Get(), 0));
  }
  Graph g;
  ComPtr<TestSource> source;
  ComPtr<TestPassThrough> pass;
  ComPtr<TestSink> sink;
};

// Stands in for a window and records each posted message with its LPARAM. The lock is needed
// because events, and so posts, can come from threads other than the test's.
class CountingSurface final : public WindowSurface {
 public:
  bool Post(UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard<std::mutex> hold(lock);
    posts.push_back({msg, lParam});
    return true;
  }
  RECT ClientRect() override { return RECT{0, 0, 10, 10}; }
  void Present(const SurfaceImage&, const RECT&) override {}
  void Fill(const RECT&, COLORREF) override {}
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return posts.size();
  }
  std::mutex lock;
  std::vector<std::pair<UINT, LPARAM>> posts;
};

}  // namespace

class GraphTest : public ComFixture {};

TEST_F(GraphTest, UniqueNamesLookupAndIntelligentConnectRefused) {
  Graph g;
  auto a = Make<TestSink>();
  auto b = Make<TestSink>();
  auto c = Make<TestSink>();
  EXPECT_EQ(S_OK, g.Add(a.Get(), u"Renderer"));
  EXPECT_EQ(VFW_S_DUPLICATE_NAME, g.Add(b.Get(), u"Renderer"));
  EXPECT_EQ(VFW_S_DUPLICATE_NAME, g.Add(c.Get(), u"Renderer"));
  // A clashing name is changed and accepted with a success code, but a filter that is already in
  // the graph is refused under any name.
  EXPECT_EQ(E_INVALIDARG, g.Add(a.Get(), u"Again"));

  std::vector<std::u16string> names;
  for (IBaseFilter* f :
       {static_cast<IBaseFilter*>(a.Get()), static_cast<IBaseFilter*>(b.Get()), static_cast<IBaseFilter*>(c.Get())}) {
    FILTER_INFO info{};
    ASSERT_EQ(S_OK, f->QueryFilterInfo(&info));
    EXPECT_EQ(static_cast<IUnknown*>(info.pGraph), static_cast<IUnknown*>(static_cast<IFilterGraph*>(g.builder.Get())));
    // QueryFilterInfo adds a reference to the graph it returns, which the caller must release.
    info.pGraph->Release();
    names.push_back(info.achName);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Renderer", u"Renderer 0001", u"Renderer 0002"}));

  ComPtr<IBaseFilter> found;
  ASSERT_EQ(S_OK, g.builder->FindFilterByName(u"Renderer 0001", found.GetAddressOf()));
  EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(b.Get()));
  EXPECT_EQ(VFW_E_NOT_FOUND, g.builder->FindFilterByName(u"Nothing", found.ReleaseAndGetAddressOf()));

  ComPtr<IEnumFilters> all;
  ASSERT_EQ(S_OK, g.builder->EnumFilters(all.GetAddressOf()));
  IBaseFilter* listed[4] = {};
  ULONG fetched = 0;
  // Four filters are asked for and three exist, so Next answers S_FALSE but still fills three
  // entries. Each one carries a reference, released in the loop below.
  EXPECT_EQ(S_FALSE, all->Next(4, listed, &fetched));
  EXPECT_EQ(3u, fetched);
  for (ULONG i = 0; i < fetched; ++i) listed[i]->Release();

  ASSERT_EQ(S_OK, g.builder->RemoveFilter(b.Get()));
  EXPECT_EQ(VFW_E_NOT_FOUND, g.builder->FindFilterByName(u"Renderer 0001", found.ReleaseAndGetAddressOf()));

  // This graph does not pick or insert filters by itself: connections are made explicitly, as the
  // tests do through g.Connect, and the automatic calls report E_NOTIMPL.
  EXPECT_EQ(E_NOTIMPL, g.builder->Connect(PinOf(a.Get(), 0).Get(), PinOf(c.Get(), 0).Get()));
  EXPECT_EQ(E_NOTIMPL, g.builder->Render(PinOf(a.Get(), 0).Get()));
  EXPECT_EQ(E_NOTIMPL, g.builder->RenderFile(u"x.avi", nullptr));

  // The graph always answers IVideoWindow; without a video renderer its calls fail.
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(S_OK, g.builder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.GetAddressOf())));
  EXPECT_EQ(E_NOINTERFACE, window->put_Owner(0));
}

TEST_F(GraphTest, StateChangesGoDownstreamFirstAndAreReported) {
  CallLog log;
  Chain chain(&log);
  Graph& g = chain.g;
  chain.source->stream->count = 1000000;  // runs until stopped
  chain.source->stream->timed = false;
  // Unless default handling is cancelled, the graph keeps state changes to itself and GetEvent
  // would never return them.
  ASSERT_EQ(S_OK, g.events->CancelDefaultHandling(EC_STATE_CHANGE));

  struct Step {
    HRESULT (IMediaControl::*call)();
    const char* verb;
    FILTER_STATE state;
    std::vector<std::string> expected;
  };
  const Step steps[] = {
      {&IMediaControl::Pause, "pause", State_Paused, {"sink:pause", "pass:pause", "source:pause"}},
      {&IMediaControl::Run, "run", State_Running, {"sink:run", "pass:run", "source:run"}},
      {&IMediaControl::Pause, "pause", State_Paused, {"sink:pause", "pass:pause", "source:pause"}},
      {&IMediaControl::Stop, "stop", State_Stopped, {"sink:stop", "pass:stop", "source:stop"}},
      // Run from Stopped pauses every filter first.
      {&IMediaControl::Run,
       "run",
       State_Running,
       {"sink:pause", "pass:pause", "source:pause", "sink:run", "pass:run", "source:run"}},
      {&IMediaControl::Stop, "stop", State_Stopped, {"sink:stop", "pass:stop", "source:stop"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.verb);
    // Empties the log, so that only the calls of this step are compared below.
    log.Take();
    FinishesWithin(
        std::chrono::seconds(5), [&] { EXPECT_EQ(S_OK, (g.control.Get()->*step.call)()); }, step.verb);
    EXPECT_EQ(step.expected, log.Take());
    OAFilterState fs = -1;
    EXPECT_EQ(S_OK, g.control->GetState(0, &fs));
    EXPECT_EQ(step.state, fs);
    LONG_PTR reported = -1;
    // The last state change reported is this step's (a run from stopped reports paused first).
    LONG code;
    LONG_PTR p1, p2;
    // Drains the queue without waiting and keeps the last state. A run from stopped reports paused
    // and then running, so reported ends as running.
    while (g.events->GetEvent(&code, &p1, &p2, 0) == S_OK)
      if (code == EC_STATE_CHANGE) reported = p1;
    EXPECT_EQ(LONG_PTR(step.state), reported);
    if (step.state == State_Running) {
      EXPECT_TRUE(WaitUntil([&] { return chain.sink->Rendered() > 0; }));
    }
  }

  // Restored default handling: state changes are no longer passed on.
  g.events->RestoreDefaultHandling(EC_STATE_CHANGE);
  g.control->Pause();
  g.control->Stop();
  // Pause and Stop have both taken place, yet neither leaves an event in the queue.
  EXPECT_EQ(0, g.NextEvent(0).first);
}

TEST_F(GraphTest, EndOfStreamOfEveryRendererMakesOneComplete) {
  for (bool defaultHandling : {true, false}) {
    SCOPED_TRACE(defaultHandling ? "aggregated" : "default handling cancelled");
    Graph g;
    auto shortSource = Make<TestSource>();
    auto longSource = Make<TestSource>();
    auto shortSink = Make<TestSink>();
    auto longSink = Make<TestSink>();
    // The short stream ends after about 20 ms and the long one after 300 ms, which leaves a window
    // to check that one finished renderer does not complete the graph.
    shortSource->stream->count = 2;
    longSource->stream->count = 30;  // 300 ms of timed samples
    g.Add(shortSource.Get(), u"short source");
    g.Add(longSource.Get(), u"long source");
    g.Add(shortSink.Get(), u"short sink");
    g.Add(longSink.Get(), u"long sink");
    ASSERT_EQ(S_OK, g.Connect(shortSource.Get(), 0, shortSink.Get(), 0));
    ASSERT_EQ(S_OK, g.Connect(longSource.Get(), 0, longSink.Get(), 0));
    // With default handling cancelled, the graph passes on each renderer's EC_COMPLETE instead of
    // merging them into one.
    if (!defaultHandling) g.events->CancelDefaultHandling(EC_COMPLETE);

    ASSERT_EQ(S_OK, g.control->Run());
    ASSERT_TRUE(WaitUntil([&] { return shortSink->endOfStreams == 1; }));
    if (defaultHandling) {
      EXPECT_EQ(0, longSink->endOfStreams.load()) << "the long stream should still be running";
      EXPECT_EQ(0, g.NextEvent(0).first) << "no EC_COMPLETE before the last renderer completes";
    }
    LONG_PTR result = -1;
    ASSERT_TRUE(g.WaitFor(EC_COMPLETE, &result));
    EXPECT_EQ(S_OK, HRESULT(result));
    // The first EC_COMPLETE was taken above, so the one from the second renderer is still to come.
    if (!defaultHandling) {
      ASSERT_TRUE(g.WaitFor(EC_COMPLETE));
    }
    EXPECT_EQ(1, longSink->endOfStreams.load());
    EXPECT_EQ(30u, longSink->Rendered());
    EXPECT_EQ(0, g.NextEvent(100).first) << "no further EC_COMPLETE";
    LONG code = 0;
    // Reading the event does not use up the completion: a later wait with zero timeout still
    // succeeds and returns EC_COMPLETE.
    EXPECT_EQ(S_OK, g.events->WaitForCompletion(0, &code));
    EXPECT_EQ(EC_COMPLETE, code);
  }
}

// A renderer whose input was never connected (a preview sink the encoder had no pin for)
// ends no stream, so it must not hold back the application's EC_COMPLETE.
TEST_F(GraphTest, AnUnconnectedRendererDoesNotHoldBackComplete) {
  Chain chain;
  auto idle = Make<TestSink>();
  ASSERT_EQ(S_OK, chain.g.Add(idle.Get(), u"Preview Sink"));
  ASSERT_EQ(S_OK, chain.g.control->Run());
  LONG_PTR result = -1;
  ASSERT_TRUE(chain.g.WaitFor(EC_COMPLETE, &result));
  EXPECT_EQ(S_OK, HRESULT(result));
  // The source's default stream has five samples, and all of them arrive although the idle sink
  // never sees one.
  EXPECT_EQ(5u, chain.sink->Rendered());
}

// The run ends with one EC_ERRORABORT, and one error line in the diagnostics names the
// failing filter, its pin, the call and the HRESULT (the refusals that follow upstream and
// during the stop are no errors).
TEST_F(GraphTest, FailingStreamingThreadEndsTheRunWithErrorAbort) {
  struct Case {
    const char* what;
    int sourceFailAt;
    int passFailAt;
    HRESULT error;
    const char* origin;
  };
  const Case cases[] = {
      {"source FillBuffer fails", 3, -1, E_OUTOFMEMORY,
       "filter \"source\" pin \"Out\": FillBuffer failed: E_OUTOFMEMORY (0x8007000E)"},
      {"transform in the middle fails", -1, 2, HRESULT(0x80040FFF),
       "filter \"pass\" pin \"Input\": Transform failed: 0x80040FFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiagRecorder diag;
    Chain chain;
    chain.source->stream->count = 50;
    chain.source->stream->timed = false;
    // Here -1 means that the filter never fails, so each case has exactly one failing filter and
    // the expected origin text is unambiguous.
    chain.source->stream->failAt = c.sourceFailAt;
    chain.source->stream->failWith = c.error;
    chain.pass->failAt = c.passFailAt;
    chain.pass->failWith = c.error;
    ASSERT_EQ(S_OK, chain.g.control->Run());
    LONG_PTR hr = 0;
    ASSERT_TRUE(chain.g.WaitFor(EC_ERRORABORT, &hr));
    EXPECT_EQ(c.error, HRESULT(hr));
    // The stream has 50 samples and breaks within the first few, so fewer than 50 must have
    // reached the sink.
    EXPECT_LT(chain.sink->Rendered(), 50u);
    EXPECT_FALSE(chain.g.WaitFor(EC_ERRORABORT, &hr, 100)) << "one EC_ERRORABORT per run";
    FinishesWithin(
        std::chrono::seconds(5), [&] { EXPECT_EQ(S_OK, chain.g.control->Stop()); }, "Stop");
    EXPECT_EQ(1u, diag.Matching({"error: graph: EC_ERRORABORT: ", c.origin}).size()) << diag.Dump();
    // The line before looks for the expected message; this one rejects any additional error line,
    // such as one from a filter upstream that merely saw the refusal.
    EXPECT_EQ(1u, diag.Matching({"error:"}).size()) << diag.Dump();
  }
}

// A filter that raises EC_ERRORABORT itself, without naming pin and call, is still named.
TEST_F(GraphTest, AbortRaisedDirectlyNamesTheFilter) {
  DiagRecorder diag;
  Chain chain;
  chain.source->stream->timed = false;
  ASSERT_EQ(S_OK, chain.g.control->Pause());
  // The event is raised by hand with no failing call behind it, so the message can name the filter
  // but has only a general text for the cause.
  chain.pass->NotifyEvent(EC_ERRORABORT, VFW_E_RUNTIME_ERROR, 0);
  LONG_PTR hr = 0;
  ASSERT_TRUE(chain.g.WaitFor(EC_ERRORABORT, &hr));
  EXPECT_EQ(VFW_E_RUNTIME_ERROR, HRESULT(hr));
  EXPECT_EQ(
      1u,
      diag.Matching({"error: graph: EC_ERRORABORT: filter \"pass\": the stream failed: VFW_E_RUNTIME_ERROR"}).size())
      << diag.Dump();
}

// A refused connection and a filter that fails a state change are named with the HRESULT.
TEST_F(GraphTest, RefusedConnectionAndFailedStateChangeAreNamed) {
  DiagRecorder diag;
  Graph g;
  auto source = Make<TestSource>();
  auto sink = Make<TestSink>();
  // The sink is limited to a subtype the source does not offer, so the connection must fail.
  // Clearing the list later lifts the limit, and the same pins then connect.
  sink->accepted = {MEDIASUBTYPE_RGB32};
  ASSERT_EQ(S_OK, g.Add(source.Get(), u"Source"));
  ASSERT_EQ(S_OK, g.Add(sink.Get(), u"Picky Renderer"));
  EXPECT_TRUE(FAILED(g.Connect(source.Get(), 0, sink.Get(), 0)));
  // Only the start of the error name is matched, so the test does not depend on which VFW_E_ code
  // the refusal ends with.
  EXPECT_EQ(1u, diag.Matching({"warning: graph: ConnectDirect from filter \"Source\" pin \"Out\" to filter "
                               "\"Picky Renderer\" pin \"In\" refused: VFW_E_"})
                    .size())
      << diag.Dump();

  sink->accepted.clear();
  ASSERT_EQ(S_OK, g.Connect(source.Get(), 0, sink.Get(), 0));
  // Makes the sink refuse the state change. The graph must hand that exact code back to the caller
  // and stop the filters again.
  sink->pauseResult = E_ACCESSDENIED;
  EXPECT_EQ(E_ACCESSDENIED, g.control->Pause());
  EXPECT_EQ(1u, diag.Matching({"error: graph: filter \"Picky Renderer\" failed Pause: E_ACCESSDENIED (0x80070005); "
                               "every filter is stopped again"})
                    .size())
      << diag.Dump();
}

TEST_F(GraphTest, EventsSignalTheWaitableHandleAndTheNotifyWindow) {
  Graph g;
  OAEVENT raw = 0;
  ASSERT_EQ(S_OK, g.events->GetEventHandle(&raw));
  HANDLE handle = reinterpret_cast<HANDLE>(raw);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(handle, 0));

  LONG none;
  LONG_PTR none1, none2;
  EXPECT_EQ(E_ABORT, g.events->GetEvent(&none, &none1, &none2, 0));
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(E_ABORT, g.events->GetEvent(&none, &none1, &none2, 50));
  // The call must really wait for its 50 ms; the bound of 45 leaves 5 ms for timer inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(45));

  CountingSurface surface;
  // On this platform a window handle is a pointer to a WindowSurface, so the test can pass its own
  // surface. 1037 is the message to post and 77 the LPARAM that comes back with it.
  ASSERT_EQ(S_OK, g.events->SetNotifyWindow(reinterpret_cast<OAHWND>(static_cast<HWND>(&surface)), 1037, 77));
  ComPtr<IMediaEventSink> sink;
  ASSERT_EQ(S_OK, g.builder->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(sink.GetAddressOf())));

  // An event raised on another thread wakes a waiter on the handle.
  std::thread raiser([&] {
    // The delay lets the main thread block on the handle first, so the event has to wake it and is
    // not just found waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sink->Notify(EC_USER + 1, 11, 22);
  });
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 5000));
  raiser.join();
  sink->Notify(EC_USER + 2, 33, 0);
  ASSERT_EQ(2u, surface.Count());
  EXPECT_EQ(1037u, surface.posts[0].first);
  EXPECT_EQ(77, surface.posts[0].second);

  LONG code;
  LONG_PTR p1, p2;
  ASSERT_EQ(S_OK, g.events->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(EC_USER + 1, code);
  EXPECT_EQ(11, p1);
  EXPECT_EQ(22, p2);
  // Events are handed to the application with their parameters, and each one read is paired with
  // FreeEventParams.
  EXPECT_EQ(S_OK, g.events->FreeEventParams(code, p1, p2));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 0)) << "still one event queued";
  ASSERT_EQ(S_OK, g.events->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(EC_USER + 2, code);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(handle, 0)) << "reset once the queue is empty";

  // No posts while notifications are switched off, nor after the window is cleared.
  g.events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY);
  sink->Notify(EC_USER, 0, 0);
  // Posting is switched on again before the window is cleared, so the last Notify tests the
  // missing window alone and not the flag.
  g.events->SetNotifyFlags(0);
  g.events->SetNotifyWindow(0, 0, 0);
  sink->Notify(EC_USER, 0, 0);
  EXPECT_EQ(2u, surface.Count());
}

TEST_F(GraphTest, SeekToZeroWhileRunningFlushesAndRestarts) {
  Chain chain;
  Graph& g = chain.g;
  chain.source->stream->count = 30;  // 300 ms of timed samples
  ComPtr<IMediaPosition> position;
  ASSERT_EQ(S_OK, g.builder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(position.GetAddressOf())));
  REFTIME seconds = 0;
  ASSERT_EQ(S_OK, position->get_Duration(&seconds));
  // The duration comes from the source's settings: 30 samples of 10 ms are 300 ms, or 0.3 s.
  EXPECT_DOUBLE_EQ(0.3, seconds) << "the source's duration, in seconds";
  ASSERT_EQ(S_OK, g.control->Run());
  // Waiting for five samples puts the seek in the middle of the stream, with data in flight and
  // about 250 ms still to play.
  ASSERT_TRUE(WaitUntil([&] { return chain.sink->Rendered() >= 5; }));

  LONGLONG zero = 0;
  FinishesWithin(
      std::chrono::seconds(5),
      [&] {
        EXPECT_EQ(S_OK,
                  g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
      },
      "SetPositions while running");
  OAFilterState fs;
  g.control->GetState(0, &fs);
  EXPECT_EQ(State_Running, fs);
  // Without a flush, samples from before the seek could still reach the sink after it.
  EXPECT_GE(chain.sink->flushes.load(), 1);
  ASSERT_TRUE(g.WaitFor(EC_COMPLETE));

  // The stream started again at 0 after the seek and then played to its end.
  std::vector<REFERENCE_TIME> starts = chain.sink->Starts();
  size_t restart = 0;
  // Finds the last place where the start times go backwards. With starts of 0, 10, 20, 0, 10 ms
  // the result is index 3. If they never go back it stays 0, which the assertion below rejects.
  for (size_t i = 1; i < starts.size(); ++i)
    if (starts[i] < starts[i - 1]) restart = i;
  ASSERT_GT(restart, 0u);
  EXPECT_EQ(0, starts[restart]);
  // The last of 30 samples starts at 29 * 10 = 290 ms, and counting from the restart all 30 must
  // have been played.
  EXPECT_EQ(29 * 10 * kMs, starts.back());
  EXPECT_EQ(30u, starts.size() - restart);

  // At the end, a rewind plays the clip again (the preview's loop) and completes once more.
  ASSERT_EQ(S_OK, g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(g.WaitFor(EC_COMPLETE));
  // One seek was made while playing and one at the end, and the source must have been told of each
  // just once.
  EXPECT_EQ(2, chain.source->seeks.load());
}

// A task runner's cycle: an event thread waits on the handle, stops the graph itself on
// EC_COMPLETE; the graph is then rewound while stopped and run again (a second pass), which
// replays from 0, reports State_Running and completes once more.
TEST_F(GraphTest, StoppedOnCompleteFromTheEventThreadThenRewoundAndRunAgain) {
  Chain chain;
  Graph& g = chain.g;
  // The event thread looks for the running state, which reaches the application only with default
  // handling cancelled.
  ASSERT_EQ(S_OK, g.events->CancelDefaultHandling(EC_STATE_CHANGE));
  OAEVENT raw = 0;
  ASSERT_EQ(S_OK, g.events->GetEventHandle(&raw));
  HANDLE handle = reinterpret_cast<HANDLE>(raw);
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    std::atomic<bool> runningSeen{false}, completed{false};
    std::thread eventThread([&] {
      // COM is initialised for each thread separately, so the event thread needs its own scope
      // before it calls the graph.
      ComScope com;
      while (!completed && WaitForSingleObject(handle, 5000) == WAIT_OBJECT_0) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The infinite timeout does not block here: the handle is signalled only while an event is
        // queued, and no other thread takes events from this graph.
        if (g.events->GetEvent(&code, &p1, &p2, INFINITE) != S_OK) break;
        if (code == EC_STATE_CHANGE && p1 == State_Running) runningSeen = true;
        if (code == EC_COMPLETE) {
          // Stop is called from the thread that reads the events, so the graph must not need that
          // thread to go on reading before Stop can return. Events still queued when the loop ends
          // are read in the next pass; a leftover stopped state neither sets runningSeen nor ends
          // the loop.
          EXPECT_EQ(S_OK, g.control->Stop());
          completed = true;
        }
        g.events->FreeEventParams(code, p1, p2);
      }
    });
    EXPECT_EQ(S_OK, g.control->Run());
    // The thread uses the two flags by reference, so it must be finished before they are read and
    // go out of scope.
    eventThread.join();
    ASSERT_TRUE(completed);
    EXPECT_TRUE(runningSeen);
    // The sink keeps counting across runs: 5 samples after the first pass and 10 after the second.
    EXPECT_EQ(size_t(5 * pass), chain.sink->Rendered());
    EXPECT_EQ(4 * 10 * kMs, chain.sink->Starts().back());
    LONGLONG zero = 0;
    // The graph is stopped at this point, so the new position takes effect with the next Run.
    ASSERT_EQ(S_OK, g.seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  }
  // Indexes 0 to 4 belong to the first pass, so index 5 is the first sample of the second.
  EXPECT_EQ(0, chain.sink->Starts()[5]) << "the second pass starts again from 0";
}

TEST_F(GraphTest, RendererShowsTimedSamplesOnTheClockAndHoldsWhilePaused) {
  Chain chain;
  Graph& g = chain.g;
  chain.source->stream->count = 4;
  // Four samples of 60 ms are due at 0, 60, 120 and 180 ms after the run begins.
  chain.source->stream->duration = 60 * kMs;
  ASSERT_EQ(S_OK, g.control->Pause());
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(0u, chain.sink->Rendered()) << "a paused renderer holds its first sample";

  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(g.WaitFor(EC_COMPLETE));
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, std::chrono::milliseconds(180)) << "the last sample is due at 180 ms";

  // The lock is held while both lists are read, since the sink fills them from a streaming thread.
  std::lock_guard<std::mutex> hold(chain.sink->lock);
  ASSERT_EQ(4u, chain.sink->starts.size());
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    REFERENCE_TIME due = chain.sink->starts[i];
    EXPECT_EQ(REFERENCE_TIME(i) * 60 * kMs, due);
    // A sample may be late by any amount but at most 1 ms early, so a slow machine does not fail
    // the test.
    EXPECT_GE(chain.sink->renderedAt[i], due - kMs) << "rendered before its time";
  }
}

TEST_F(GraphTest, UntimedSamplesAndAGraphWithoutClockRenderAtOnce) {
  for (bool withClock : {true, false}) {
    SCOPED_TRACE(withClock ? "untimed samples" : "no clock");
    Chain chain;
    chain.source->stream->count = 20;
    // Twenty samples of 500 ms make 10 s on the clock, so finishing within 3 s shows that nothing
    // waited for due times.
    chain.source->stream->duration = 500 * kMs;  // would take 10 s on the clock
    // Each pass removes one of the two things a wait needs: first the time stamps with the clock
    // kept, then the clock with the time stamps kept.
    chain.source->stream->timed = !withClock;
    if (!withClock) {
      ComPtr<IMediaFilter> filter;
      chain.g.builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(filter.GetAddressOf()));
      ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
    }
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(S_OK, chain.g.control->Run());
    ASSERT_TRUE(chain.g.WaitFor(EC_COMPLETE));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(20u, chain.sink->Rendered());
  }
}

TEST_F(GraphTest, StopNeverDeadlocksWhenDownstreamStopsTakingSamples) {
  struct Case {
    const char* what;
    bool sinkHoldsSamples;  // the source waits for a buffer that never comes back
    bool timedFarAhead;     // the sink waits for a due time far in the future
    bool pausedOnly;
  };
  const Case cases[] = {
      {"producer blocked in GetBuffer", true, false, false},
      {"renderer waiting on the clock", false, true, false},
      {"renderer holding a sample while paused", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain chain;
    chain.source->stream->count = 1000;
    chain.source->stream->timed = c.timedFarAhead || c.pausedOnly;
    // In the far-ahead case the first sample is due at 0 and is rendered, but the second is due
    // 1000 s later, so the sink is certain to be waiting when Stop comes.
    chain.source->stream->duration = c.timedFarAhead ? 1000 * 1000 * kMs : 10 * kMs;
    // A sink that keeps its samples never gives the buffers back, so the source runs out of them
    // and blocks in GetBuffer.
    chain.sink->holdSamples = c.sinkHoldsSamples;
    ASSERT_EQ(S_OK, c.pausedOnly ? chain.g.control->Pause() : chain.g.control->Run());
    // A paused sink renders nothing, so that case does not wait for a sample and relies on the
    // sleep below.
    ASSERT_TRUE(WaitUntil([&] { return c.pausedOnly || chain.sink->Rendered() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let the threads block
    FinishesWithin(
        std::chrono::seconds(5), [&] { EXPECT_EQ(S_OK, chain.g.control->Stop()); }, "Stop");
    // Stop must not return while the streaming thread still exists, because that thread uses the
    // filters.
    EXPECT_FALSE(chain.source->stream->ThreadExists());
    // Nothing is reported as an error of the run.
    LONG_PTR unused;
    EXPECT_FALSE(chain.g.WaitFor(EC_ERRORABORT, &unused, 50));
  }
}

namespace {

// CSourceSeeking over a 10 s stream, recording which changes it was told of.
class SeekingProbe final : public CSourceSeeking {
 public:
  // The base receives the address of lock_ before that member is constructed, so its constructor
  // must not enter the lock. The stop position starts equal to the 10 s duration, and the test
  // expects it to stay there.
  SeekingProbe() : CSourceSeeking(u"SeekingProbe", nullptr, nullptr, &lock_) { m_rtDuration = m_rtStop = 10000 * kMs; }
  HRESULT ChangeStart() override { return ++starts, S_OK; }
  HRESULT ChangeStop() override { return ++stops, S_OK; }
  HRESULT ChangeRate() override { return S_OK; }
  int starts = 0;
  int stops = 0;

 private:
  CCritSec lock_;
};

}  // namespace

// All cases use the same probe, so their order matters: the relative case adds 1000 ms to the 3000
// ms left by the first and expects 4000. The expected call counts add up in the same way.
TEST(SourceSeekingTest, PositionsAreResolvedClampedAndReported) {
  SeekingProbe probe;
  struct Case {
    const char* what;
    LONGLONG current;
    DWORD flags;
    LONGLONG expectStart;
    int expectStarts;
  };
  const Case cases[] = {
      {"absolute", 3000 * kMs, AM_SEEKING_AbsolutePositioning, 3000 * kMs, 1},
      {"relative to the current start", 1000 * kMs, AM_SEEKING_RelativePositioning, 4000 * kMs, 2},
      {"before the beginning", -99 * kMs, AM_SEEKING_AbsolutePositioning, 0, 3},
      {"beyond the end", 99999 * kMs, AM_SEEKING_AbsolutePositioning, 10000 * kMs, 4},
      {"no positioning", 5, AM_SEEKING_NoPositioning, 10000 * kMs, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LONGLONG current = c.current;
    // With AM_SEEKING_ReturnTime the resolved position is written back into current: -99 ms comes
    // back as 0, and 99999 ms as 10000 ms.
    ASSERT_EQ(S_OK, probe.SetPositions(&current, c.flags | AM_SEEKING_ReturnTime, nullptr, AM_SEEKING_NoPositioning));
    LONGLONG start = -1, stop = -1;
    probe.GetPositions(&start, &stop);
    EXPECT_EQ(c.expectStart, start);
    EXPECT_EQ(10000 * kMs, stop);
    // Without positioning the start stays at 10000 ms and ChangeStart is not called again; the
    // value left in current is not checked.
    if (c.flags != AM_SEEKING_NoPositioning) {
      EXPECT_EQ(c.expectStart, current) << "AM_SEEKING_ReturnTime";
    }
    EXPECT_EQ(c.expectStarts, probe.starts);
  }
  // The stop position was never given, so ChangeStop must not have been called in any case.
  EXPECT_EQ(0, probe.stops);
  // A null pointer is refused when its flags ask for a position, although the same null was
  // accepted above for the stop with no positioning.
  EXPECT_EQ(E_INVALIDARG, probe.SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0));
  GUID frames = TIME_FORMAT_FRAME;
  EXPECT_EQ(E_INVALIDARG, probe.SetTimeFormat(&frames));
  LONGLONG current = 0;
  EXPECT_EQ(E_NOTIMPL, probe.GetCurrentPosition(&current));
}
