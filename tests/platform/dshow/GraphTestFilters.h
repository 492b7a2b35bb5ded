// Small filters of the graph runtime tests, built on the base classes: a pushing source
// with seeking, an in-place pass-through, a converting transform and a recording renderer.
// Each records what it saw under its own lock so that a test can wait for it with a
// time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/TransInPlaceFilter.h"
#include "platform/dshow/TransformFilter.h"
#include "tests/platform/support/ComScope.h"
#include "tests/platform/support/Waiting.h"

namespace dshowtest {

// Builds small graphs from filters that a test can configure and watch from outside. The source
// pushes numbered samples, optionally through a pass-through or a transform, to a sink that
// records what arrives. Plain settings such as failAt are read on the streaming thread without a
// lock, so set them before streaming starts; results shared between threads go through a mutex or
// an atomic. Filters given the same CallLog write their state changes into it in one order. Graph
// connects and controls them, and such a log must outlive it, because the destructor of Graph
// stops the filters and they log that too.
constexpr CLSID CLSID_TestSource = MakeGuid("6D0E3C51-1A2B-4C3D-8E4F-5A6B7C8D9E01");
constexpr CLSID CLSID_TestPassThrough = MakeGuid("6D0E3C51-1A2B-4C3D-8E4F-5A6B7C8D9E02");
constexpr CLSID CLSID_TestTransform = MakeGuid("6D0E3C51-1A2B-4C3D-8E4F-5A6B7C8D9E03");
constexpr CLSID CLSID_TestSink = MakeGuid("6D0E3C51-1A2B-4C3D-8E4F-5A6B7C8D9E04");

constexpr REFERENCE_TIME kMs = 10000;  // 100 ns units per millisecond

// A video type with a VIDEOINFOHEADER of the given subtype (the FOURCC is its Data1).
inline CMediaType VideoType(const GUID& subtype, LONG width = 16, LONG height = 16) {
  CMediaType mt(MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  // The depth stays 12 for whichever subtype is passed, so the image size below is derived from
  // this depth even for an RGB32 type.
  vih->bmiHeader.biBitCount = 12;
  vih->bmiHeader.biCompression = subtype.Data1;
  vih->bmiHeader.biSizeImage = DibSize(vih->bmiHeader);
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  return mt;
}

// Runs `body` on a thread and fails the test (ending the process, so that nothing hangs)
// when it does not finish within `timeout`.
inline void FinishesWithin(std::chrono::milliseconds timeout, const std::function<void()>& body, const char* what) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread worker([&] {
    {
      // The inner block closes the COM scope before done is set, so the time-out covers the
      // thread's COM clean-up as well as body.
      ComScope com;
      body();
    }
    std::lock_guard<std::mutex> hold(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> hold(m);
  if (!cv.wait_for(hold, timeout, [&] { return done; })) {
    ADD_FAILURE() << what << " did not finish within " << timeout.count() << " ms (deadlock)";
    // _Exit does not flush stdio buffers, so the message is pushed out first. Returning is no
    // option here: the stuck thread still uses these locals, and destroying a joinable std::thread
    // calls std::terminate.
    std::fflush(stdout);
    std::_Exit(1);
  }
  hold.unlock();
  worker.join();
}

// Records state-change calls of every filter, in call order, across filters.
struct CallLog {
  std::mutex lock;
  std::vector<std::string> calls;
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(s);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return std::exchange(calls, {});
  }
};

class TestSource;

// The source's pin: `count` samples, sample i stamped [i × duration, (i + 1) × duration)
// when timed, FillBuffer failing with `failWith` at sample `failAt`.
class TestSourceStream final : public CSourceStream {
 public:
  TestSourceStream(TestSource* filter, HRESULT* phr);

  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;

  // Both the order of offers in GetMediaType and the check in CheckMediaType come from this list,
  // so replace it before connecting.
  std::vector<CMediaType> types{VideoType(MEDIASUBTYPE_YV12)};
  int count = 5;
  REFERENCE_TIME duration = 10 * kMs;
  bool timed = true;
  int failAt = -1;
  HRESULT failWith = E_FAIL;
  LONG buffers = 2;
  ALLOCATOR_PROPERTIES lastRequest{};
  std::mutex positionLock;  // protects next (FillBuffer runs on the streaming thread)
  int next = 0;
};

class TestSource final : public CSource, public IMediaSeeking {
 public:
  TestSource(CallLog* log = nullptr) : CSource(u"TestSource", nullptr, CLSID_TestSource) {
    HRESULT hr = S_OK;
    stream = new TestSourceStream(this, &hr);
    this->log = log;
  }
  // Both bases derive from IUnknown; the macro supplies one set of its methods, which leads
  // queries to NonDelegatingQueryInterface below.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT Stop() override {
    // Logged before the base class acts, so the log shows the order in which calls arrive, even
    // when one then fails or blocks.
    if (log) log->Add("source:stop");
    return CSource::Stop();
  }
  HRESULT Pause() override {
    if (log) log->Add("source:pause");
    return CSource::Pause();
  }
  HRESULT Run(REFERENCE_TIME t) override {
    if (log) log->Add("source:run");
    return CSource::Run(t);
  }

  // IMediaSeeking: positions in samples × duration.
  HRESULT GetCapabilities(DWORD* caps) override {
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos;
    return S_OK;
  }
  HRESULT CheckCapabilities(DWORD*) override { return S_OK; }
  HRESULT IsFormatSupported(const GUID* f) override { return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
  HRESULT QueryPreferredFormat(GUID* f) override {
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT GetTimeFormat(GUID* f) override {
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
  // IsFormatSupported answers S_FALSE for other formats, which is a success code, so the result is
  // compared with S_OK instead of tested with SUCCEEDED.
  HRESULT SetTimeFormat(const GUID* f) override { return IsFormatSupported(f) == S_OK ? S_OK : E_INVALIDARG; }
  HRESULT GetDuration(LONGLONG* d) override {
    *d = stream->count * stream->duration;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG* s) override { return GetDuration(s); }
  // Reports how far production has got, not rendering: once samples 0 and 1 are filled, next is 2
  // and the default duration gives 200000, even if the sink has rendered neither.
  HRESULT GetCurrentPosition(LONGLONG* c) override {
    std::lock_guard<std::mutex> hold(stream->positionLock);
    *c = stream->next * stream->duration;
    return S_OK;
  }
  HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  HRESULT SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) override {
    // A null position or a mode other than absolute positioning succeeds without moving anything
    // and is not counted in seeks. The mask is needed because flags can carry further bits beside
    // the mode.
    if (!current || (flags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning) return S_OK;
    ++seeks;
    // Rounds down to the sample that contains the position: 250000 / 100000 gives sample 2. The
    // duration must not be zero. A target at or past count makes the next FillBuffer report the
    // end.
    int target = int(*current / stream->duration);
    return stream->Reposition([&] {
      std::lock_guard<std::mutex> hold(stream->positionLock);
      stream->next = target;
    });
  }
  HRESULT GetPositions(LONGLONG* c, LONGLONG* s) override {
    GetCurrentPosition(c);
    return GetDuration(s);
  }
  HRESULT GetAvailable(LONGLONG* e, LONGLONG* l) override {
    *e = 0;
    return GetDuration(l);
  }
  HRESULT SetRate(double) override { return S_OK; }
  HRESULT GetRate(double* r) override {
    *r = 1.0;
    return S_OK;
  }
  HRESULT GetPreroll(LONGLONG* p) override {
    *p = 0;
    return S_OK;
  }

  TestSourceStream* stream;  // owned by the filter
  CallLog* log;
  std::atomic<int> seeks{0};
};

inline TestSourceStream::TestSourceStream(TestSource* filter, HRESULT* phr)
    : CSourceStream(u"TestSourceStream", phr, filter, u"Out") {}

inline HRESULT TestSourceStream::FillBuffer(IMediaSample* sample) {
  int i;
  {
    // The lock covers just the taking of an index, so a seek falls wholly before or after it.
    // S_FALSE tells the streaming loop that the stream has ended, without an error.
    std::lock_guard<std::mutex> hold(positionLock);
    if (next >= count) return S_FALSE;
    i = next++;
  }
  // The index is already used up at this point, so next stands at failAt + 1 after the failure.
  if (i == failAt) return failWith;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  data[0] = BYTE(i);
  sample->SetActualDataLength(1);
  sample->SetSyncPoint(TRUE);
  if (timed) {
    // With the default duration, sample 2 gets 200000 to 300000. The stop of one sample is the
    // start of the next, so there are no gaps.
    REFERENCE_TIME start = i * duration, stop = (i + 1) * duration;
    sample->SetTime(&start, &stop);
  }
  return S_OK;
}

inline HRESULT TestSourceStream::GetMediaType(int position, CMediaType* pmt) {
  if (position < 0) return E_INVALIDARG;
  if (position >= int(types.size())) return VFW_S_NO_MORE_ITEMS;
  *pmt = types[size_t(position)];
  return S_OK;
}

inline HRESULT TestSourceStream::CheckMediaType(const CMediaType* pmt) {
  // The whole type is compared, not the subtype alone, so a listed subtype with a different
  // picture size is still refused.
  for (const CMediaType& t : types)
    if (t == *pmt) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

inline HRESULT TestSourceStream::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) {
  lastRequest = *request;
  // Asks for 1024-byte buffers with alignment 1 and no prefix, whatever the request holds; the
  // request is kept in lastRequest for inspection.
  ALLOCATOR_PROPERTIES want{buffers, 1024, 1, 0}, actual{};
  return alloc->SetProperties(&want, &actual);
}

// An in-place pass-through; Transform fails with `failWith` at sample `failAt`.
class TestPassThrough final : public CTransInPlaceFilter {
 public:
  explicit TestPassThrough(CallLog* log = nullptr, std::string name = "pass")
      : CTransInPlaceFilter(u"TestPassThrough", nullptr, CLSID_TestPassThrough, nullptr, false),
        log_(log),
        name_(std::move(name)) {}
  HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
  HRESULT Transform(IMediaSample*) override {
    // The failing sample is counted too: with failAt = 2, samples 0 and 1 pass, the third fails
    // and seen then stands at 3.
    int n = seen++;
    return n == failAt ? failWith : S_OK;
  }
  HRESULT Stop() override {
    if (log_) log_->Add(name_ + ":stop");
    return CTransInPlaceFilter::Stop();
  }
  HRESULT Pause() override {
    if (log_) log_->Add(name_ + ":pause");
    return CTransInPlaceFilter::Pause();
  }
  HRESULT Run(REFERENCE_TIME t) override {
    if (log_) log_->Add(name_ + ":run");
    return CTransInPlaceFilter::Run(t);
  }
  bool SharesAllocator() const { return UsesOneAllocator(); }

  std::atomic<int> seen{0};
  int failAt = -1;
  HRESULT failWith = E_FAIL;

 private:
  CallLog* log_;
  std::string name_;
};

// A converting transform: accepts `inputs`, proposes `outputs` (any pairing is allowed).
class TestTransform final : public CTransformFilter {
 public:
  TestTransform() : CTransformFilter(u"TestTransform", nullptr, CLSID_TestTransform) {}
  HRESULT CheckInputType(const CMediaType* mt) override {
    for (const GUID& g : inputs)
      if (mt->subtype == g) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckTransform(const CMediaType*, const CMediaType* out) override {
    for (const GUID& g : outputs)
      if (out->subtype == g) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* pmt) override {
    if (position < 0) return E_INVALIDARG;
    if (position >= int(outputs.size())) return VFW_S_NO_MORE_ITEMS;
    *pmt = VideoType(outputs[size_t(position)]);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
    // Takes the larger of the requested count and 3: a request for 1 buffer becomes 3, while 5
    // stays 5.
    ALLOCATOR_PROPERTIES want{request->cBuffers > 3 ? request->cBuffers : 3, 4096, 1, 0}, actual{};
    return alloc->SetProperties(&want, &actual);
  }
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    // Just the length is carried over. The bytes are not copied, so the sample number written by
    // the source cannot be read from the output.
    out->SetActualDataLength(in->GetActualDataLength());
    return S_OK;
  }
  std::vector<GUID> inputs{MEDIASUBTYPE_YV12};
  std::vector<GUID> outputs{MEDIASUBTYPE_RGB32};
};

// A renderer that accepts `accepted` subtypes (all when empty) and records each rendered
// sample's start time and the stream time at which it was rendered. With `holdSamples`
// it keeps every sample (the upstream allocator runs dry) until stopped; with
// `stateRequirements` it asks upstream allocators for that many buffers.
class TestSink final : public CBaseRenderer {
 public:
  explicit TestSink(CallLog* log = nullptr, std::string name = "sink", IUnknown* outer = nullptr)
      : CBaseRenderer(CLSID_TestSink, u"TestSink", outer, nullptr), log_(log), name_(std::move(name)) {}
  ~TestSink() override { ReleaseHeld(); }

  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (accepted.empty()) return S_OK;
    for (const GUID& g : accepted)
      if (mt->subtype == g) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Waits at a closed gate in 1 ms steps without holding lock, so Rendered and Starts stay usable
  // meanwhile. The state and flush checks give the streaming thread back on a stop or flush;
  // without them it would stay here until the test opened the gate.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    // A closed gate stands for a branch that stops taking samples; a stop or flush opens it.
    while (gateClosed && m_runState != State_Stopped && !m_pInputPin->IsFlushing())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // In both lists -1 stands for a time that could not be read; start is set again after a failed
    // GetTime in case the call changed it.
    REFERENCE_TIME start = -1, stop = 0, now = 0;
    if (FAILED(sample->GetTime(&start, &stop))) start = -1;
    if (FAILED(StreamTime(now))) now = -1;
    // One lock around both additions keeps the lists in step: entry i of starts and of renderedAt
    // belongs to the same sample.
    std::lock_guard<std::mutex> hold(lock);
    starts.push_back(start);
    renderedAt.push_back(now);
    if (holdSamples) {
      // This reference keeps the buffer from going back to its allocator when the caller releases
      // its own; ReleaseHeld drops it.
      sample->AddRef();
      held.push_back(sample);
    }
    return S_OK;
  }
  HRESULT EndOfStream() override {
    ++endOfStreams;
    return CBaseRenderer::EndOfStream();
  }
  HRESULT BeginFlush() override {
    ++flushes;
    return CBaseRenderer::BeginFlush();
  }
  HRESULT Stop() override {
    if (log_) log_->Add(name_ + ":stop");
    // The base class stops first, so samples added to held while that stop was under way are
    // released as well.
    HRESULT hr = CBaseRenderer::Stop();
    ReleaseHeld();
    return hr;
  }
  HRESULT Pause() override {
    if (log_) log_->Add(name_ + ":pause");
    // A failure set here returns without reaching the base class, so the sink does not change
    // state, yet the call is logged.
    if (FAILED(pauseResult)) return pauseResult;
    return CBaseRenderer::Pause();
  }
  HRESULT Run(REFERENCE_TIME t) override {
    if (log_) log_->Add(name_ + ":run");
    return CBaseRenderer::Run(t);
  }
  size_t Rendered() {
    std::lock_guard<std::mutex> hold(lock);
    return starts.size();
  }
  std::vector<REFERENCE_TIME> Starts() {
    std::lock_guard<std::mutex> hold(lock);
    return starts;
  }

  std::vector<GUID> accepted;
  HRESULT pauseResult = S_OK;  // a failure here makes Pause fail
  bool holdSamples = false;
  std::atomic<bool> gateClosed{false};
  std::mutex lock;
  std::vector<REFERENCE_TIME> starts;
  std::vector<REFERENCE_TIME> renderedAt;
  std::vector<IMediaSample*> held;
  std::atomic<int> endOfStreams{0};
  std::atomic<int> flushes{0};

 private:
  void ReleaseHeld() {
    // The list is swapped out so that the releases happen without the lock, since returning a
    // buffer can wake a thread waiting on the allocator. A second call finds an empty list and
    // does nothing.
    std::vector<IMediaSample*> out;
    {
      std::lock_guard<std::mutex> hold(lock);
      out.swap(held);
    }
    for (IMediaSample* s : out) s->Release();
  }
  CallLog* log_;
  std::string name_;
};

// Creates a filter holding one reference for the caller.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
  // The constructors leave the reference count at zero, so the ComPtr must add a reference;
  // adopting the pointer instead would release it once too often.
  T* object = new T(std::forward<Args>(args)...);
  ComPtr<T> result(object);  // AddRef: the first reference
  return result;
}

inline ComPtr<IPin> PinOf(IBaseFilter* filter, int index) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.GetAddressOf());
  // Stays null when the filter has no pin at index. On the pass-through and the transform, 0 is
  // the input and 1 the output.
  ComPtr<IPin> pin;
  pins->Skip(ULONG(index));
  ULONG fetched = 0;
  pins->Next(1, pin.GetAddressOf(), &fetched);
  return pin;
}

// A graph manager made through COM, with its control and event interfaces.
struct Graph {
  Graph() {
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(builder.GetAddressOf())));
    builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    builder->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(events.GetAddressOf()));
    builder->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf()));
  }
  ~Graph() {
    if (control) control->Stop();
  }
  HRESULT Add(IBaseFilter* f, const char16_t* name) { return builder->AddFilter(f, name); }
  HRESULT Connect(IBaseFilter* from, int outIndex, IBaseFilter* to, int inIndex, const AM_MEDIA_TYPE* mt = nullptr) {
    return builder->ConnectDirect(PinOf(from, outIndex).Get(), PinOf(to, inIndex).Get(), mt);
  }
  // The next event within `ms`, as {code, param1}; {0, 0} on time-out.
  std::pair<LONG, LONG_PTR> NextEvent(LONG ms = 5000) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, ms) != S_OK) return {0, 0};
    // Frees what the parameters may refer to, so the returned param1 is usable as a plain value
    // such as an HRESULT, but not as a string or interface pointer.
    events->FreeEventParams(code, p1, p2);
    return {code, p1};
  }
  // Waits for an event with `code`, skipping others; false on time-out.
  bool WaitFor(LONG code, LONG_PTR* param1 = nullptr, LONG ms = 5000) {
    return WaitForGraphEvent(events.Get(), code, param1, ms);
  }

  ComPtr<IGraphBuilder> builder;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
};

// The scope is opened before the test body runs and closed after it, so COM outlives the graph and
// filter pointers that are local to the body.
class ComFixture : public ::testing::Test {
 protected:
  ComScope com_;
};

}  // namespace dshowtest
