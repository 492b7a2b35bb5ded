// Per-pin delivery queues bounded by media time: a blocked branch does not stop the other.
#include "tests/platform/dshow/GraphTestFilters.h"

#include "platform/dshow/OutputQueue.h"

using namespace dshowtest;

namespace {

constexpr CLSID CLSID_TwoPinSource = MakeGuid("6D0E3C51-1A2B-4C3D-8E4F-5A6B7C8D9E05");

class DrivenPin final : public CBaseOutputPin {
 public:
  DrivenPin(CBaseFilter* filter, CCritSec* lock, LPCWSTR name)
      : CBaseOutputPin(u"DrivenPin", filter, lock, nullptr, name) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  // One type is offered at position 0; any higher position ends the enumeration and a negative one
  // is an error.
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = VideoType(MEDIASUBTYPE_YV12);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES*) override {
    // That is 64 buffers of 16 bytes. With fewer buffers than the queue's time bound admits, Push
    // would block in GetDeliveryBuffer instead of in Receive, and the bound would not be measured.
    ALLOCATOR_PROPERTIES want{64, 16, 1, 0}, actual{};  // more than a queue's worth
    return alloc->SetProperties(&want, &actual);
  }
};

// A source whose two pins the test thread drives, as a splitter's reading thread would.
class TwoPinSource final : public CBaseFilter {
 public:
  TwoPinSource()
      : CBaseFilter(u"TwoPinSource", nullptr, &lock_, CLSID_TwoPinSource),
        video(this, &lock_, u"Video"),
        audio(this, &lock_, u"Audio") {}
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override { return n == 0 ? &video : n == 1 ? static_cast<CBasePin*>(&audio) : nullptr; }

  // Declared before the pins, so it is constructed before them and destroyed after them; the
  // filter and both pins are given its address.
  CCritSec lock_;
  DrivenPin video;
  DrivenPin audio;
};

// Stamps sample i with the span from i * 40 ms to (i + 1) * 40 ms, so i = 4 runs from 160 to 200
// ms. Receive's result is passed on unchanged, and Push drops its own reference whatever that
// result was.
HRESULT Push(DrivenPin& pin, COutputQueue& queue, int i) {
  IMediaSample* sample = nullptr;
  HRESULT hr = pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  REFERENCE_TIME start = i * 40 * kMs, stop = start + 40 * kMs;
  sample->SetTime(&start, &stop);
  hr = queue.Receive(sample);
  sample->Release();
  return hr;
}

}  // namespace

class OutputQueueTest : public ComFixture {};

TEST_F(OutputQueueTest, BlockedBranchHoldsOnlyItsOwnProducerUpToTheTimeBound) {
  Graph g;
  auto source = Make<TwoPinSource>();
  auto videoSink = Make<TestSink>();
  auto audioSink = Make<TestSink>();
  g.Add(source.Get(), u"source");
  g.Add(videoSink.Get(), u"video sink");
  g.Add(audioSink.Get(), u"audio sink");
  ASSERT_EQ(S_OK, g.Connect(source.Get(), 0, videoSink.Get(), 0));
  ASSERT_EQ(S_OK, g.Connect(source.Get(), 1, audioSink.Get(), 0));
  ComPtr<IMediaFilter> mf;
  g.builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mf.GetAddressOf()));
  // Without a reference clock nothing waits for a sample's time, so the audio count rises as fast
  // as samples are pushed.
  mf->SetSyncSource(nullptr);
  ASSERT_EQ(S_OK, g.control->Run());

  // Samples 0 to 25 make the 26: sample 25 starts at 25 * 40 = 1000 ms, exactly the bound after
  // sample 0.
  constexpr REFERENCE_TIME kBound = 1000 * kMs;  // 1 s of media = 26 samples of 40 ms
  {
    // The inner block destroys both queues before the graph is stopped below.
    COutputQueue videoQueue(&source->video, source.Get(), kBound);
    COutputQueue audioQueue(&source->audio, source.Get(), kBound);
    // Closed before the producer starts, so that no video sample can be rendered early.
    videoSink->gateClosed = true;

    std::atomic<int> videoPushed{0};
    std::atomic<HRESULT> lastVideo{S_OK};
    std::thread producer([&] {
      for (int i = 0; i < 100; ++i) {
        HRESULT hr = Push(source->video, videoQueue, i);
        lastVideo = hr;
        // Compared with S_OK rather than tested with FAILED, because a flushed queue answers
        // S_FALSE, which is a success code.
        if (hr != S_OK) break;
        ++videoPushed;
        ASSERT_EQ(S_OK, Push(source->audio, audioQueue, i));
      }
    });

    // The audio branch keeps flowing until the producer blocks on the full video queue.
    ASSERT_TRUE(WaitUntil([&] { return audioSink->Rendered() >= 20; }));
    // Twenty audio samples arrive before the video bound is reached; the pause lets the producer
    // run on until it blocks, so that the count read next has settled.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int blockedAt = videoPushed;
    EXPECT_GE(blockedAt, 26);
    EXPECT_LE(blockedAt, 28) << "the video queue must stop taking samples at one second of media";
    EXPECT_EQ(0u, videoSink->Rendered());

    // A flush releases the blocked producer and drops the queue.
    FinishesWithin(
        std::chrono::seconds(5), [&] { EXPECT_EQ(S_OK, videoQueue.BeginFlush()); }, "BeginFlush");
    // Joining can only return once the flush has released the producer, and it must come before
    // lastVideo is read.
    producer.join();
    EXPECT_EQ(S_FALSE, lastVideo.load());
    EXPECT_EQ(0u, videoQueue.Queued());
    FinishesWithin(
        std::chrono::seconds(5), [&] { videoQueue.EndFlush(); }, "EndFlush");

    // Open again: samples and the end of stream go through in order.
    videoSink->gateClosed = false;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(S_OK, Push(source->video, videoQueue, i));
    videoQueue.EndOfStream();
    // Delivery happens on another thread, so the sink's counts are read only after the queue has
    // drained.
    videoQueue.WaitUntilEmpty();
    EXPECT_EQ(1, videoSink->endOfStreams.load());
    std::vector<REFERENCE_TIME> starts = videoSink->Starts();
    ASSERT_GE(starts.size(), 5u);
    // Sample 4 came last, at 4 * 40 = 160 ms.
    EXPECT_EQ(4 * 40 * kMs, starts.back());
  }
  FinishesWithin(
      std::chrono::seconds(5), [&] { g.control->Stop(); }, "Stop");
}
