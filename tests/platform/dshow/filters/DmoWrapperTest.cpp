// The DMO wrapper hosting a media object of the test's own in a real graph: a frame source
// feeds it, a recording sink receives what it makes.
#include <atomic>
#include <deque>
#include <future>

#include <gtest/gtest.h>

#include "tests/support/DiagRecorder.h"

#include "FilterTestSupport.h"
#include "GraphFixtures.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/MediaGuids.h"

using namespace filtertest;

namespace {

constexpr CLSID CLSID_InvertingDmo = MakeGuid("3F1D7A20-5B6C-4E8F-9A0B-1C2D3E4F5A70");
constexpr CLSID CLSID_Unregistered = MakeGuid("3F1D7A20-5B6C-4E8F-9A0B-1C2D3E4F5A7F");
// The category the transcoder names for audio decoders; any value is accepted.
constexpr GUID kAudioDecoderCategory = MakeGuid("57F2DB8B-E6BB-4513-9D43-DCD2A6593125");
constexpr DWORD kChunk = 4;  // the object's output buffer size: inputs are split into chunks

CMediaType PcmType() {
  CMediaType mt(MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  wfx->wFormatTag = WAVE_FORMAT_PCM;
  wfx->nChannels = 1;
  wfx->nSamplesPerSec = 8000;
  wfx->nAvgBytesPerSec = 8000;
  wfx->nBlockAlign = 1;
  wfx->wBitsPerSample = 8;
  return mt;
}

// A media object that inverts bytes. It takes PCM audio and gives the same type. It lags
// one input behind: an input comes out when the next one has gone in, or after a
// Discontinuity (so only draining gets the last input out). Each input comes out in chunks
// of kChunk bytes; the first chunk carries the input's time, length and sync point flag,
// the others none. ProcessInput fails with E_FAIL at input `failAt`.
class InvertingDmo final : public ComObject<IMediaObject> {
 public:
  InvertingDmo() { latest = this; }
  static inline InvertingDmo* latest = nullptr;  // the last one created (test thread only)
  int failAt = -1;
  int discontinuities = 0;
  std::atomic<int> received{0};  // inputs taken, read by the test thread
  std::atomic<int> flushes{0};

  HRESULT GetStreamCount(DWORD* in, DWORD* out) override {
    *in = *out = 1;
    return S_OK;
  }
  HRESULT GetInputStreamInfo(DWORD, DWORD* flags) override {
    *flags = 0;
    return S_OK;
  }
  HRESULT GetOutputStreamInfo(DWORD, DWORD* flags) override {
    *flags = 0;
    return S_OK;
  }
  HRESULT GetInputType(DWORD, DWORD index, DMO_MEDIA_TYPE* pmt) override {
    if (index > 0) return DMO_E_NO_MORE_ITEMS;
    return pmt ? CopyMediaType(pmt, &pcm_) : S_OK;
  }
  HRESULT GetOutputType(DWORD, DWORD index, DMO_MEDIA_TYPE* pmt) override {
    if (!in_.IsValid()) return DMO_E_TYPE_NOT_SET;
    if (index > 0) return DMO_E_NO_MORE_ITEMS;
    return pmt ? CopyMediaType(pmt, &in_) : S_OK;
  }
  HRESULT SetInputType(DWORD, const DMO_MEDIA_TYPE* pmt, DWORD flags) override {
    if (flags & DMO_SET_TYPEF_CLEAR) {
      in_ = out_ = CMediaType();
      return S_OK;
    }
    if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM)
      return (flags & DMO_SET_TYPEF_TEST_ONLY) ? S_FALSE : DMO_E_TYPE_NOT_ACCEPTED;
    if (!(flags & DMO_SET_TYPEF_TEST_ONLY)) in_ = *pmt;
    return S_OK;
  }
  HRESULT SetOutputType(DWORD, const DMO_MEDIA_TYPE* pmt, DWORD flags) override {
    if (flags & DMO_SET_TYPEF_CLEAR) {
      out_ = CMediaType();
      return S_OK;
    }
    if (!in_.IsValid()) return DMO_E_TYPE_NOT_SET;
    if (!(in_ == *pmt)) return (flags & DMO_SET_TYPEF_TEST_ONLY) ? S_FALSE : DMO_E_TYPE_NOT_ACCEPTED;
    if (!(flags & DMO_SET_TYPEF_TEST_ONLY)) out_ = *pmt;
    return S_OK;
  }
  HRESULT GetInputCurrentType(DWORD, DMO_MEDIA_TYPE* pmt) override {
    return in_.IsValid() ? CopyMediaType(pmt, &in_) : DMO_E_TYPE_NOT_SET;
  }
  HRESULT GetOutputCurrentType(DWORD, DMO_MEDIA_TYPE* pmt) override {
    return out_.IsValid() ? CopyMediaType(pmt, &out_) : DMO_E_TYPE_NOT_SET;
  }
  HRESULT GetInputSizeInfo(DWORD, DWORD* size, DWORD* lookahead, DWORD* alignment) override {
    *size = 0;
    *lookahead = 0;
    *alignment = 1;
    return S_OK;
  }
  HRESULT GetOutputSizeInfo(DWORD, DWORD* size, DWORD* alignment) override {
    if (!out_.IsValid()) return DMO_E_TYPE_NOT_SET;
    *size = kChunk;
    *alignment = 1;
    return S_OK;
  }
  HRESULT GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT Flush() override {
    ++flushes;
    held_.clear();  // releases the input buffers, and so the source's samples
    draining_ = false;
    return S_OK;
  }
  HRESULT Discontinuity(DWORD) override {
    ++discontinuities;
    draining_ = true;
    return S_OK;
  }
  HRESULT AllocateStreamingResources() override { return S_OK; }
  HRESULT FreeStreamingResources() override { return S_OK; }
  HRESULT GetInputStatus(DWORD, DWORD* flags) override {
    *flags = Accepting() ? DMO_INPUT_STATUSF_ACCEPT_DATA : 0;
    return S_OK;
  }
  HRESULT ProcessInput(DWORD, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME start, REFERENCE_TIME length) override {
    if (!in_.IsValid() || !out_.IsValid()) return DMO_E_TYPE_NOT_SET;
    if (!Accepting()) return DMO_E_NOTACCEPTING;
    if (inputs_++ == failAt) return E_FAIL;
    held_.push_back(Held{ComPtr<IMediaBuffer>(buffer), flags, start, length, 0});
    ++received;
    return S_OK;
  }
  HRESULT ProcessOutput(DWORD, DWORD count, DMO_OUTPUT_DATA_BUFFER* out, DWORD* status) override {
    *status = 0;
    if (count != 1) return E_INVALIDARG;
    out->dwStatus = 0;
    if (!Ready()) {
      draining_ = false;  // drained: input is welcome again
      return S_FALSE;
    }
    Held& h = held_.front();
    BYTE *src = nullptr, *dst = nullptr;
    DWORD srcLength = 0, room = 0;
    h.buffer->GetBufferAndLength(&src, &srcLength);
    out->pBuffer->GetBufferAndLength(&dst, nullptr);
    out->pBuffer->GetMaxLength(&room);
    const DWORD n = std::min({kChunk, room, srcLength - h.offset});
    for (DWORD i = 0; i < n; ++i) dst[i] = BYTE(~src[h.offset + i]);
    out->pBuffer->SetLength(n);
    if (h.offset == 0) {
      const DWORD carried = DMO_INPUT_DATA_BUFFERF_TIME | DMO_INPUT_DATA_BUFFERF_TIMELENGTH |
                            DMO_INPUT_DATA_BUFFERF_SYNCPOINT;  // same bits on output
      out->dwStatus = h.flags & carried;
      out->rtTimestamp = h.start;
      out->rtTimelength = h.length;
    }
    h.offset += n;
    if (h.offset == srcLength) held_.pop_front();
    if (Ready()) out->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    return S_OK;
  }
  HRESULT Lock(LONG) override { return S_OK; }

 private:
  struct Held {
    ComPtr<IMediaBuffer> buffer;  // kept past ProcessInput, as objects may
    DWORD flags;
    REFERENCE_TIME start, length;
    DWORD offset;  // bytes already given out
  };
  bool Accepting() const { return held_.size() < 2 && !draining_; }
  bool Ready() const { return held_.size() >= 2 || (draining_ && !held_.empty()); }

  CMediaType pcm_ = PcmType();
  CMediaType in_, out_;
  std::deque<Held> held_;
  bool draining_ = false;
  int inputs_ = 0;
};

class DmoWrapper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterBuiltinClass(CLSID_InvertingDmo, CreateComInstance<InvertingDmo>); }

  // A wrapper around a new InvertingDmo, in the graph as "WMA decode dmo".
  ComPtr<IBaseFilter> AddWrapper() {
    ComPtr<IBaseFilter> wrapper;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(wrapper.GetAddressOf())));
    EXPECT_EQ(S_OK, wrapper.As<IDMOWrapperFilter>()->Init(CLSID_InvertingDmo, kAudioDecoderCategory));
    dmo = InvertingDmo::latest;
    EXPECT_EQ(S_OK, g.Add(wrapper.Get(), u"WMA decode dmo"));
    return wrapper;
  }

  // source -> wrapper -> sink in the graph, connected; the source sends `frames` of PCM.
  void BuildChain(std::vector<Frame> frames) {
    source = Hold(new FrameSource(PcmType(), std::move(frames)));
    sink = Hold(new RecordingSink(MEDIATYPE_Audio));
    ASSERT_EQ(S_OK, g.Add(source.Get(), u"source"));
    wrapper = AddWrapper();
    ASSERT_EQ(S_OK, g.Add(sink.Get(), u"sink"));
    ASSERT_EQ(S_OK, g.Connect(source.Get(), wrapper.Get()));
    ASSERT_EQ(S_OK, g.Connect(wrapper.Get(), sink.Get()));
  }

  ComScope com;
  Graph g;
  InvertingDmo* dmo = nullptr;  // owned by the wrapper
  ComPtr<FrameSource> source;   // those of BuildChain
  ComPtr<IBaseFilter> wrapper;
  ComPtr<RecordingSink> sink;
};

std::vector<uint8_t> Inverted(std::vector<uint8_t> bytes) {
  for (uint8_t& b : bytes) b = uint8_t(~b);
  return bytes;
}

std::vector<uint8_t> Bytes(uint8_t first, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(first + i);
  return bytes;
}

// Three inputs of four bytes without times.
std::vector<Frame> ThreeUntimedFrames() {
  return {{Bytes(0, 4), std::nullopt}, {Bytes(4, 4), std::nullopt}, {Bytes(8, 4), std::nullopt}};
}

TEST_F(DmoWrapper, BytesAndTimesPassThroughTheObjectAndEndOfStreamDrainsIt) {
  using Time = std::pair<REFERENCE_TIME, REFERENCE_TIME>;
  const std::vector<Frame> sent = {
      {Bytes(0, 10), Time(0, 10 * kMs), true, false},
      {Bytes(10, 6), Time(10 * kMs, 20 * kMs), false, true},  // not a sync point; a discontinuity
      {Bytes(16, 3), std::nullopt, true, false},              // no times
  };
  ASSERT_NO_FATAL_FAILURE(BuildChain(sent));

  ASSERT_EQ(S_OK, g.control->Run());
  LONG_PTR result = -1;
  ASSERT_TRUE(g.WaitFor(EC_COMPLETE, &result));
  EXPECT_EQ(S_OK, HRESULT(result));

  // Each input in chunks of four; the first chunk of each carries its times and flags.
  // The discontinuity drained the first input before the second went in; the third came
  // out only through the drain at the end of the stream.
  const std::vector<Frame> expected = {
      {Inverted(Bytes(0, 4)), Time(0, 10 * kMs), true, false},
      {Inverted(Bytes(4, 4)), std::nullopt, false, false},
      {Inverted(Bytes(8, 2)), std::nullopt, false, false},
      {Inverted(Bytes(10, 4)), Time(10 * kMs, 20 * kMs), false, true},
      {Inverted(Bytes(14, 2)), std::nullopt, false, false},
      {Inverted(Bytes(16, 3)), std::nullopt, true, false},
  };
  const std::vector<Frame> got = sink->Frames();
  ASSERT_EQ(expected.size(), got.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].bytes, got[i].bytes);
    EXPECT_EQ(expected[i].time, got[i].time);
    EXPECT_EQ(expected[i].sync, got[i].sync);
    EXPECT_EQ(expected[i].discontinuity, got[i].discontinuity);
  }
  EXPECT_EQ(2, dmo->discontinuities);
}

TEST_F(DmoWrapper, NegotiatesThroughTheObjectsTypesAndBufferSize) {
  // No pins before Init; Init only once; a class that is not there fails Init.
  ComPtr<IBaseFilter> bare;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(bare.GetAddressOf())));
  EXPECT_FALSE(PinOf(bare.Get(), PINDIR_INPUT));
  {
    DiagRecorder diag;
    EXPECT_TRUE(FAILED(bare.As<IDMOWrapperFilter>()->Init(CLSID_Unregistered, kAudioDecoderCategory)));
    EXPECT_EQ(1u, diag.Matching({"error: filter \"",
                                 "\": Init cannot create media object "
                                 "{3F1D7A20-5B6C-4E8F-9A0B-1C2D3E4F5A7F}: CoCreateInstance failed: "})
                      .size())
        << diag.Dump();
  }
  EXPECT_FALSE(PinOf(bare.Get(), PINDIR_INPUT));

  auto wrapper = AddWrapper();
  EXPECT_EQ(E_UNEXPECTED, wrapper.As<IDMOWrapperFilter>()->Init(CLSID_InvertingDmo, kAudioDecoderCategory));
  ComPtr<IPin> in = PinOf(wrapper.Get(), PINDIR_INPUT), out = PinOf(wrapper.Get(), PINDIR_OUTPUT);
  ASSERT_TRUE(in && out);

  // The input pin proposes the object's input type.
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(S_OK, in->EnumMediaTypes(types.GetAddressOf()));
  AM_MEDIA_TYPE* proposed = nullptr;
  ASSERT_EQ(S_OK, types->Next(1, &proposed, nullptr));
  EXPECT_TRUE(PcmType() == *proposed);
  DeleteMediaType(proposed);

  // A type the object refuses is refused by the pin; the one it takes connects.
  CMediaType video(MEDIATYPE_Video);
  video.SetSubtype(&MEDIASUBTYPE_YV12);
  auto videoSource = Hold(new FrameSource(video, {}));
  ASSERT_EQ(S_OK, g.Add(videoSource.Get(), u"video"));
  EXPECT_TRUE(FAILED(g.Connect(videoSource.Get(), wrapper.Get())));
  auto source = Hold(new FrameSource(PcmType(), {}));
  ASSERT_EQ(S_OK, g.Add(source.Get(), u"source"));
  ASSERT_EQ(S_OK, g.Connect(source.Get(), wrapper.Get()));

  // The output takes the type the object offers for that input, and buffers of its size.
  auto sink = Hold(new RecordingSink(MEDIATYPE_Audio));
  ASSERT_EQ(S_OK, g.Add(sink.Get(), u"sink"));
  ASSERT_EQ(S_OK, g.Connect(wrapper.Get(), sink.Get()));
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(S_OK, out->ConnectionMediaType(&connected));
  EXPECT_TRUE(PcmType() == connected);
  FreeMediaType(connected);
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(S_OK, sink->InputPin()->PeekAllocator()->GetProperties(&props));
  EXPECT_GE(props.cbBuffer, LONG(kChunk));

  // Disconnecting clears the object's type.
  ASSERT_EQ(S_OK, g.graph->Disconnect(in.Get()));
  AM_MEDIA_TYPE current{};
  EXPECT_EQ(DMO_E_TYPE_NOT_SET, dmo->GetInputCurrentType(0, &current));
}

TEST_F(DmoWrapper, AnErrorOfTheObjectEndsTheRunWithErrorAbort) {
  ASSERT_NO_FATAL_FAILURE(BuildChain(ThreeUntimedFrames()));
  dmo->failAt = 1;

  DiagRecorder diag;
  ASSERT_EQ(S_OK, g.control->Run());
  LONG_PTR result = 0;
  ASSERT_TRUE(g.WaitFor(EC_ERRORABORT, &result));
  EXPECT_EQ(E_FAIL, HRESULT(result));
  EXPECT_EQ(S_OK, g.control->Stop());
  EXPECT_EQ(1u, diag.Matching({"error: graph: EC_ERRORABORT: filter \"", "\" pin \"", "\": IMediaObject::Process",
                               " failed: E_FAIL (0x80004005); the run ends"})
                    .size())
      << diag.Dump();
}

TEST_F(DmoWrapper, FlushWhileDeliveryIsBlockedDownstreamDiscardsWhatTheObjectHolds) {
  ASSERT_NO_FATAL_FAILURE(BuildChain(ThreeUntimedFrames()));

  // Paused: the second input lets the first out, whose delivery waits in the paused sink
  // while the streaming thread holds the wrapper's receive lock.
  ASSERT_EQ(S_OK, g.control->Pause());
  WaitUntil([&] { return dmo->received >= 2; });
  ASSERT_EQ(2, dmo->received.load());

  ComPtr<IPin> in = PinOf(wrapper.Get(), PINDIR_INPUT);
  auto flush = std::async(std::launch::async, [&] {
    HRESULT begin = in->BeginFlush();
    HRESULT end = in->EndFlush();
    return std::pair(begin, end);
  });
  if (flush.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready) {
    ADD_FAILURE() << "the flush did not finish (deadlock)";
    std::fflush(stdout);
    std::_Exit(1);  // a blocked thread cannot be joined; end rather than hang
  }
  EXPECT_EQ(std::pair(S_OK, S_OK), flush.get());
  EXPECT_EQ(1, dmo->flushes.load());

  // The source ended on the refused delivery. Nothing held before the flush comes out,
  // not even when an end of stream drains the object.
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_EQ(S_OK, in->EndOfStream());
  ASSERT_TRUE(g.WaitFor(EC_COMPLETE));
  EXPECT_TRUE(sink->Frames().empty());
  EXPECT_EQ(S_OK, g.control->Stop());
}

}  // namespace
