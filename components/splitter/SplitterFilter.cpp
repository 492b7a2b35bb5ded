/*
 * Turns a container file into timed samples on output pins. Load and OpenFromReader both end in
 * OpenSource, which opens the demuxer and creates the pins. Pause from the stopped state starts
 * the delivery queues and a reading thread, whose ReadLoop finds the pin for a packet, wraps the
 * packet in a sample and pushes it to that pin's lane. Stopping and seeking end the thread in the
 * same order: raise the flag, interrupt the demuxer, flush the queues, join. The filter lock
 * guards pins and state, while queuesLock_ covers just the queues_ pointer.
 */
#include "components/splitter/SplitterFilter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "components/splitter/LibavResidency.h"
#include "components/splitter/PacketSample.h"
#include "components/splitter/PacketSampleRecycler.h"
#include "platform/com/Com.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// When the plugin file is loaded (also only to register it): see LibavResidency.h.
const bool kLibavResident = (KeepLibavResident(), true);

constexpr AVRational kUnits100ns{1, 10000000};

// A 100 ns time of `value` in `timeBase`, false when it does not fit.
bool ToUnits(int64_t value, AVRational timeBase, REFERENCE_TIME& out) {
  if (value == AV_NOPTS_VALUE || timeBase.num <= 0 || timeBase.den <= 0) return false;
  // With a time base of 1/90000, a value of 45000 becomes 45000 * 10000000 / 90000 = 5000000,
  // which is half a second.
  out = av_rescale_q(value, timeBase, kUnits100ns);
  return out != AV_NOPTS_VALUE;  // av_rescale_q answers INT64_MIN when the result overflows
}

// Pin names are pin ids too (FindPin): a repeated name gets " (2)", " (3)", ...
void MakeNamesUnique(std::vector<std::vector<StreamDescription>>& pins) {
  std::vector<std::u16string> used;
  for (auto& descriptions : pins) {
    std::u16string name = descriptions.front().name;
    // Each candidate is built from the original name, so a third "Audio" becomes "Audio (3)" and
    // not "Audio (2) (3)". Candidates are checked against the names already given, so a stream
    // that was itself called "Audio (2)" cannot collide either.
    for (int n = 2; std::find(used.begin(), used.end(), name) != used.end(); ++n)
      name = descriptions.front().name + Utf8ToWide(" (" + std::to_string(n) + ")");
    descriptions.front().name = name;
    used.push_back(name);
  }
}

}  // namespace

// ---- seeking ----

CSplitterFilter::Positions::Positions(CSplitterFilter* filter, IUnknown* outer, HRESULT* phr)
    : CSourceSeeking(u"splitter seeking", outer, phr, &filter->seekLock_), filter_(filter) {}

// Resets the range to the whole file, so a start or stop position set for an earlier source does
// not carry over. CloseSource passes 0 for the same reason.
void CSplitterFilter::Positions::SetDuration(REFERENCE_TIME duration) {
  CAutoLock hold(m_pLock);
  m_rtDuration = duration;
  m_rtStop = duration;
  m_rtStart = 0;
}

REFERENCE_TIME CSplitterFilter::Positions::Start() {
  CAutoLock hold(m_pLock);
  return m_rtStart;
}

REFERENCE_TIME CSplitterFilter::Positions::StopPosition() {
  CAutoLock hold(m_pLock);
  // INT64_MAX tells ReadLoop to skip its stop test. With a duration of 600 s and a stop of 600 s,
  // packets timed slightly past the stated duration are therefore still delivered.
  return m_rtStop < m_rtDuration ? m_rtStop : INT64_MAX;  // no stop before the end
}

double CSplitterFilter::Positions::Rate() {
  CAutoLock hold(m_pLock);
  return m_dRateSeeking;
}

HRESULT CSplitterFilter::Positions::ChangeStart() { return filter_->Reposition(); }

// ---- the filter ----

CUnknown* CSplitterFilter::Create(const SplitterKind& kind, IUnknown* outer, HRESULT* phr) {
  CSplitterFilter* filter = new (std::nothrow) CSplitterFilter(kind, outer, phr);
  // The constructor never ran in this case, so the error code has to be set here.
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CSplitterFilter::CSplitterFilter(const SplitterKind& kind, IUnknown* outer, HRESULT* phr)
    : CBaseFilter(kind.name, outer, &lock_, *kind.clsid, phr), kind_(kind), seeking_(this, GetOwner(), phr) {
  if (!kind.sourceSplitter) input_ = std::make_unique<CSplitterInputPin>(this, &lock_, phr);
}

// The reading thread runs on this object and must be joined before the members go. Destroying a
// std::thread that is still joinable would also terminate the process.
CSplitterFilter::~CSplitterFilter() { StopStreaming(); }

HRESULT CSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return seeking_.NonDelegatingQueryInterface(riid, ppv);
  if (riid == IID_IFileSourceFilter && kind_.sourceSplitter)
    return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (riid == IID_IAMStreamSelect && kind_.streamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CSplitterFilter::GetPinCount() {
  CAutoLock hold(&lock_);
  return int(outputs_.size()) + (input_ ? 1 : 0);
}

// The input pin, when there is one, is number 0 and shifts the outputs by one. With an input and
// three outputs, n = 3 gives outputs_[2] and n = 4 gives null.
CBasePin* CSplitterFilter::GetPin(int n) {
  CAutoLock hold(&lock_);
  if (n < 0) return nullptr;
  if (input_) {
    if (n == 0) return input_.get();
    --n;
  }
  return size_t(n) < outputs_.size() ? outputs_[size_t(n)].get() : nullptr;
}

std::string CSplitterFilter::Who() const {
  return WideToUtf8(kind_.name) + " (" + (fileName_.empty() ? "no file" : WideToUtf8(fileName_)) + ")";
}

// ---- opening ----

HRESULT CSplitterFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  if (!pszFileName) return E_POINTER;
  CAutoLock hold(&lock_);
  // A failed open leaves demuxer_ empty, so Load may be tried again after an error but not after a
  // success.
  if (demuxer_) return E_UNEXPECTED;  // one file per filter
  fileName_ = pszFileName;
  std::string error;
  HRESULT hr = S_OK;
  std::unique_ptr<FileByteSource> file = FileByteSource::Open(fileName_, hr, error);
  if (!file) {
    Diag(DiagSeverity::Error, "%s: Load: %s", Who().c_str(), error.c_str());
    return hr;
  }
  return OpenSource(std::move(file));
}

HRESULT CSplitterFilter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  CAutoLock hold(&lock_);
  *ppszFileName = nullptr;
  if (fileName_.empty()) return E_FAIL;
  // Counts the terminating zero: "a.avi" needs 6 characters, or 12 bytes. The block comes from
  // CoTaskMemAlloc because the caller frees it with CoTaskMemFree.
  const size_t bytes = (fileName_.size() + 1) * sizeof(WCHAR);
  *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*ppszFileName) return E_OUTOFMEMORY;
  std::memcpy(*ppszFileName, fileName_.c_str(), bytes);
  if (pmt) {
    std::memset(pmt, 0, sizeof *pmt);
    pmt->majortype = MEDIATYPE_Stream;
  }
  return S_OK;
}

HRESULT CSplitterFilter::OpenFromReader(IPin* readerPin) {
  CAutoLock hold(&lock_);
  ComPtr<IAsyncReader> reader;
  if (FAILED(readerPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.GetAddressOf()))) || !reader)
    return VFW_E_NO_TRANSPORT;
  // The file's name, for messages, from the reader filter when it tells.
  fileName_.clear();
  PIN_INFO info{};
  if (SUCCEEDED(readerPin->QueryPinInfo(&info)) && info.pFilter) {
    ComPtr<IFileSourceFilter> source;
    if (SUCCEEDED(
            info.pFilter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(source.GetAddressOf())))) {
      LPOLESTR name = nullptr;
      if (SUCCEEDED(source->GetCurFile(&name, nullptr)) && name) fileName_ = name;
      CoTaskMemFree(name);
    }
    // QueryPinInfo hands out the filter with a reference that the caller must release.
    info.pFilter->Release();
  }
  return OpenSource(std::make_shared<AsyncReaderSource>(std::move(reader), WideToUtf8(fileName_)));
}

HRESULT CSplitterFilter::OpenSource(std::shared_ptr<ByteSource> source) {
  // Kept in a local until it has opened, so that a failure leaves demuxer_ empty and the filter
  // counts as having no file.
  auto demuxer = std::make_shared<Demuxer>(std::move(source));
  std::string error;
  if (!demuxer->Open(error)) {
    Diag(DiagSeverity::Error, "%s: open: %s", Who().c_str(), error.c_str());
    return VFW_E_INVALID_FILE_FORMAT;
  }
  // Must be set before CreateOutputPins, which reads the streams from it.
  demuxer_ = std::move(demuxer);
  CreateOutputPins();
  if (outputs_.empty()) {
    Diag(DiagSeverity::Error, "%s: open: no video, audio or subtitle stream this splitter can deliver", Who().c_str());
    demuxer_.reset();
    return VFW_E_UNSUPPORTED_STREAM;
  }
  seeking_.SetDuration(demuxer_->Duration());
  // Makes existing pin enumerators notice that the set of pins has changed.
  IncrementPinVersion();
  return S_OK;
}

void CSplitterFilter::CreateOutputPins() {
  // Group the describable streams into pins: one each, or on the MPEG splitter one per
  // video stream and one for all audio and one for all subtitle streams.
  std::vector<std::vector<int>> streams;
  std::vector<std::vector<StreamDescription>> descriptions;
  int audioPin = -1, subtitlePin = -1;
  for (int i = 0; i < demuxer_->StreamCount(); ++i) {
    StreamDescription description;
    std::string whyNot;
    if (!DescribeStream(demuxer_->Stream(i), description, whyNot)) {
      Diag(DiagSeverity::Warning, "%s: stream %d has no pin: %s", Who().c_str(), i, whyNot.c_str());
      continue;
    }
    // Points at the index of the pin this stream shares, or is null when the stream gets a pin of
    // its own. With streamSelect, the streams video, audio, subtitle, audio (0 to 3) give the pins
    // {0}, {1, 3} and {2}; without it they give four pins.
    int* shared = !kind_.streamSelect                        ? nullptr
                  : description.kind == StreamKind::Audio    ? &audioPin
                  : description.kind == StreamKind::Subtitle ? &subtitlePin
                                                             : nullptr;
    if (shared && *shared >= 0) {
      streams[size_t(*shared)].push_back(i);
      descriptions[size_t(*shared)].push_back(std::move(description));
      continue;
    }
    if (shared) *shared = int(streams.size());
    // The two vectors grow together, so position p in both means the same pin and position i
    // within it the same stream.
    streams.push_back({i});
    descriptions.push_back({});
    descriptions.back().push_back(std::move(description));
  }
  MakeNamesUnique(descriptions);
  for (size_t p = 0; p < streams.size(); ++p) {
    HRESULT hr = S_OK;
    outputs_.push_back(
        std::make_unique<CSplitterOutputPin>(this, &lock_, &hr, std::move(streams[p]), std::move(descriptions[p])));
  }
}

void CSplitterFilter::CloseSource() {
  CAutoLock hold(&lock_);
  // The reading thread uses the pins and the demuxer without taking the filter lock, so it must
  // have ended before either is touched.
  StopStreaming();
  for (auto& pin : outputs_) {
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer) {
      peer->Disconnect();
      pin->Disconnect();
    }
    // The pin object is set aside and not destroyed, because another component may still hold a
    // pointer to it.
    retired_.push_back(std::move(pin));
  }
  outputs_.clear();
  demuxer_.reset();
  seeking_.SetDuration(0);
  IncrementPinVersion();
}

// ---- state ----

HRESULT CSplitterFilter::Pause() {
  CAutoLock hold(&lock_);
  // Read before the base class changes m_State. Pausing a running filter is not a start and must
  // leave the reading thread alone.
  const bool starting = m_State == State_Stopped;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr) || !starting) return hr;
  hr = StartStreaming();
  if (FAILED(hr)) CBaseFilter::Stop();
  return hr;
}

HRESULT CSplitterFilter::Stop() {
  CAutoLock hold(&lock_);
  // Threads end first, since the base class then deactivates pins they could still be delivering
  // through.
  StopStreaming();
  return CBaseFilter::Stop();
}

HRESULT CSplitterFilter::StartStreaming() {
  // Without a file there is nothing to start, and with queues_ set the filter is already
  // streaming; neither is an error.
  if (!demuxer_ || queues_) return S_OK;
  std::vector<DeliveryQueues::LaneSetup> lanes;
  // Lanes number the connected pins without gaps. If the second of three pins is unconnected, the
  // pins get lanes 0, -1 and 1, and -1 keeps a pin out of reading and flushing.
  for (auto& pin : outputs_) {
    pin->lane = -1;
    pin->delivered = -1;
    pin->discontinuity = true;
    if (!pin->IsConnected()) continue;
    pin->lane = int(lanes.size());
    lanes.push_back({pin.get(), pin->Kind() == StreamKind::Subtitle});
  }
  if (lanes.empty()) return S_OK;  // nothing downstream: nothing to read for
  auto queues = std::make_shared<DeliveryQueues>(this, Who());
  // Started before being published in queues_, so WaitDelivered never sees a set that is not
  // running yet.
  queues->Start(lanes);
  {
    std::lock_guard<std::mutex> hold(queuesLock_);
    queues_ = std::move(queues);
  }
  const REFERENCE_TIME start = seeking_.Start();
  demuxer_->SetInterrupted(false);
  std::string error;
  if (!demuxer_->Seek(start, error))  // the reading thread then reports what it finds
    Diag(DiagSeverity::Error, "%s: repositioning to %lld: %s", Who().c_str(), static_cast<long long>(start),
         error.c_str());
  // Pushed before the thread exists, so the segment is queued ahead of every sample whose time is
  // relative to it.
  queues_->PushNewSegment(start, seeking_.StopPosition(), seeking_.Rate());
  stopReading_ = false;
  reader_ = std::thread([this] { ReadLoop(); });
  return S_OK;
}

void CSplitterFilter::StopStreaming() {
  // Stop, CloseSource and the destructor all come through here, so a second call must do nothing.
  if (!queues_) return;
  stopReading_ = true;
  // The reader may be blocked inside the demuxer or waiting for room in a queue. Both waits have
  // to be broken before the join, or the join could block for good.
  demuxer_->SetInterrupted(true);
  queues_->BeginFlush();  // releases a reader waiting for room
  if (reader_.joinable()) reader_.join();
  // Only after the join, because until then the reader may still push.
  queues_->Stop();
  {
    // A thread inside WaitDelivered has its own shared pointer, so the queues outlive this reset
    // until it leaves.
    std::lock_guard<std::mutex> hold(queuesLock_);
    queues_.reset();
  }
  demuxer_->SetInterrupted(false);
}

HRESULT CSplitterFilter::Reposition() {
  CAutoLock hold(&lock_);
  if (!queues_) return S_OK;  // stopped (or nothing connected): the next start seeks
  stopReading_ = true;
  demuxer_->SetInterrupted(true);
  queues_->BeginFlush();
  for (auto& pin : outputs_)
    if (pin->lane >= 0) pin->DeliverBeginFlush();  // ends a delivery in progress downstream
  if (reader_.joinable()) reader_.join();
  // Accepting samples again has to wait for the join; otherwise the old reader could still push a
  // sample from before the seek.
  queues_->EndFlush();
  for (auto& pin : outputs_) {
    if (pin->lane < 0) continue;
    pin->DeliverEndFlush();
    // No stream has this number, so the next sample of the pin again has its type compared with
    // the connection's.
    pin->delivered = -1;
    pin->discontinuity = true;
  }
  demuxer_->SetInterrupted(false);
  const REFERENCE_TIME start = seeking_.Start();
  std::string error;
  if (!demuxer_->Seek(start, error))
    Diag(DiagSeverity::Error, "%s: seeking to %lld: %s", Who().c_str(), static_cast<long long>(start), error.c_str());
  // As at a start, the new segment goes in before the new reader can push its first sample.
  queues_->PushNewSegment(start, seeking_.StopPosition(), seeking_.Rate());
  stopReading_ = false;
  reader_ = std::thread([this] { ReadLoop(); });
  return S_OK;
}

HRESULT CSplitterFilter::WaitDelivered(int lane, REFERENCE_TIME time, DWORD milliseconds) {
  // The pointer is copied under queuesLock_ and the wait happens outside it, so StopStreaming can
  // clear queues_ meanwhile. With no queues or an unconnected pin there is nothing to wait for and
  // the answer is S_OK; a wait that does not succeed gives S_FALSE.
  std::shared_ptr<DeliveryQueues> queues;
  {
    std::lock_guard<std::mutex> hold(queuesLock_);
    queues = queues_;
  }
  if (!queues || lane < 0) return S_OK;
  return queues->WaitDelivered(size_t(lane), time, std::chrono::milliseconds(milliseconds)) ? S_OK : S_FALSE;
}

// ---- reading ----

CSplitterOutputPin* CSplitterFilter::PinFor(int stream) {
  // On a shared pin only the current stream matches. Packets of its other streams, and of
  // unconnected pins, get null here and ReadLoop drops them.
  for (auto& pin : outputs_)
    if (pin->lane >= 0 && pin->Streams()[pin->Current()] == stream) return pin.get();
  return nullptr;
}

ComPtr<IMediaSample> CSplitterFilter::MakeSample(PacketSampleRecycler& recycler, AVPacket* packet,
                                                 CSplitterOutputPin& pin, REFERENCE_TIME segmentStart) {
  // Everything needed from the packet is read before recycler.Take, which leaves it empty.
  const int stream = packet->stream_index;
  const AVStream& avStream = demuxer_->Stream(stream);
  const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  REFERENCE_TIME start = 0, stop = 0, duration = 0;
  // Sample times count from the segment start. A packet at 11 s in a file that starts at 1 s,
  // played from 4 s, gets 11 - 1 - 4 = 6 s, or 60000000 units; one lying before the segment start
  // gets a negative time. If a step overflows, the sample goes out without a time.
  const bool timed = ToUnits(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts, avStream.time_base, start) &&
                     !__builtin_sub_overflow(start, demuxer_->StartTime(), &start) &&
                     !__builtin_sub_overflow(start, segmentStart, &start);
  const bool stopped = timed && packet->duration > 0 && ToUnits(packet->duration, avStream.time_base, duration) &&
                       !__builtin_add_overflow(start, duration, &stop);

  ComPtr<PacketSample> sample = recycler.Take(packet);
  if (!sample) return {};
  sample->SetTime(timed ? &start : nullptr, stopped ? &stop : nullptr);
  sample->SetSyncPoint(key);
  // True for the first sample after a start or seek, where delivered is -1, and after a switch to
  // another stream of the pin.
  if (pin.delivered != stream) {
    // A switched stream whose type differs from the connection's announces its own.
    const auto& streams = pin.Streams();
    const size_t at = size_t(std::find(streams.begin(), streams.end(), stream) - streams.begin());
    CMediaType type = pin.Description(at).type;
    // Attached just to this one sample, and only when the type differs, so downstream does not
    // have to handle a format change on every packet.
    if (!(type == pin.CurrentMediaType())) sample->SetMediaType(&type);
    pin.discontinuity = true;
    pin.delivered = stream;
  }
  sample->SetDiscontinuity(pin.discontinuity);
  pin.discontinuity = false;
  return ComPtr<IMediaSample>(sample.Get());
}

void CSplitterFilter::ReadLoop() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  AVPacket* packet = av_packet_alloc();
  // This run's samples; they may outlive the run downstream (see PacketSampleRecycler).
  PacketSampleRecycler* recycler = PacketSampleRecycler::Create();
  // Start and stop are fixed for the life of this thread. A new start position ends the thread in
  // Reposition and begins another one.
  const REFERENCE_TIME segmentStart = seeking_.Start();
  const REFERENCE_TIME stopAt = seeking_.StopPosition();
  // Indexed by lane. There are never more lanes than pins, so one entry per pin is enough.
  std::vector<bool> pastStop(outputs_.size(), false);
  size_t lanesPastStop = 0, lanes = 0;
  for (auto& pin : outputs_) lanes += pin->lane >= 0 ? 1 : 0;
  while (packet && recycler && !stopReading_) {
    std::string error;
    const Demuxer::Result result = demuxer_->Read(packet, error);
    // Stopping or seeking caused this, so no end of stream is sent: more data may follow after the
    // seek.
    if (result == Demuxer::Result::Interrupted) break;
    if (result == Demuxer::Result::End) {
      queues_->PushEndOfStream();
      break;
    }
    if (result == Demuxer::Result::Error || result == Demuxer::Result::ReadError) {
      Diag(DiagSeverity::Error, "%s: reading: %s", Who().c_str(), error.c_str());
      queues_->PushEndOfStream();
      // A failed read says so in its code: the run then fails as a source read error, not as
      // a damaged file.
      NotifyEvent(
          EC_ERRORABORT,
          result == Demuxer::Result::ReadError ? HRESULT_FROM_WIN32(ERROR_READ_FAULT) : VFW_E_INVALID_FILE_FORMAT, 0);
      break;
    }
    CSplitterOutputPin* pin = PinFor(packet->stream_index);
    if (!pin) continue;
    ComPtr<IMediaSample> sample = MakeSample(*recycler, packet, *pin, segmentStart);
    if (!sample) {
      Diag(DiagSeverity::Error, "%s: reading: out of memory", Who().c_str());
      NotifyEvent(EC_ERRORABORT, E_OUTOFMEMORY, 0);
      break;
    }
    REFERENCE_TIME start = 0, stop = 0;
    // Both sides are relative to the segment: with a start of 40 s and a stop of 100 s, a sample
    // is past the stop when its time exceeds 60 s. One exactly at the limit, or without a time, is
    // still delivered.
    if (stopAt != INT64_MAX && SUCCEEDED(sample->GetTime(&start, &stop)) && start > stopAt - segmentStart) {
      // Past the stop position: this pin is done; the run ends when every pin is.
      const size_t lane = size_t(pin->lane);
      // Streams are interleaved, so one pin can pass the stop while another still has data before
      // it. Each lane is counted once, however many late packets it brings.
      if (lane < pastStop.size() && !pastStop[lane]) {
        pastStop[lane] = true;
        if (++lanesPastStop == lanes) {
          queues_->PushEndOfStream();
          break;
        }
      }
      continue;
    }
    if (queues_->Push(size_t(pin->lane), std::move(sample)) == S_FALSE) break;
    if (queues_->AllFailed()) break;
  }
  // Also reached when the allocation failed, as av_packet_free accepts a null packet.
  av_packet_free(&packet);
  if (recycler) recycler->Close();
  CoUninitialize();
}

// ---- stream selection ----

HRESULT CSplitterFilter::Count(DWORD* pcStreams) {
  if (!pcStreams) return E_POINTER;
  CAutoLock hold(&lock_);
  DWORD n = 0;
  // Counts streams and not pins, connected or not, which matches the range of indexes
  // FindSelectable accepts.
  for (auto& pin : outputs_) n += DWORD(pin->Streams().size());
  *pcStreams = n;
  return S_OK;
}

namespace {

// The pin and position of the index-th selectable stream, counted in container order.
template <class Pins>
bool FindSelectable(Pins& outputs, LONG index, CSplitterOutputPin*& pin, size_t& at) {
  if (index < 0) return false;
  std::vector<std::pair<int, std::pair<CSplitterOutputPin*, size_t>>> all;
  for (auto& p : outputs)
    for (size_t i = 0; i < p->Streams().size(); ++i) all.push_back({p->Streams()[i], {p.get(), i}});
  // Shared pins break the container order: pins {0}, {1, 3} and {2} list the streams as 0, 1, 3,
  // 2. After sorting, index 3 is stream 3, found at position 1 of the second pin.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (size_t(index) >= all.size()) return false;
  pin = all[size_t(index)].second.first;
  at = all[size_t(index)].second.second;
  return true;
}

}  // namespace

HRESULT CSplitterFilter::Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup,
                              WCHAR** ppszName, IUnknown** ppObject, IUnknown** ppUnk) {
  CAutoLock hold(&lock_);
  CSplitterOutputPin* pin = nullptr;
  size_t at = 0;
  // An index past the end is answered with S_FALSE, not a failure, so a caller can enumerate until
  // it sees it.
  if (!FindSelectable(outputs_, lIndex, pin, at)) return S_FALSE;
  const StreamDescription& d = pin->Description(at);
  const DWORD group = d.kind == StreamKind::Video ? 0 : d.kind == StreamKind::Audio ? 1 : 2;
  if (ppmt) {
    *ppmt = CreateMediaType(&d.type);
    if (!*ppmt) return E_OUTOFMEMORY;
  }
  // Audio and subtitle streams share a pin that carries one of them at a time, hence exclusive.
  // Each video stream has its own pin and so is reported as enabled without that flag.
  if (pdwFlags)
    *pdwFlags = (pin->Current() == at ? AMSTREAMSELECTINFO_ENABLED : 0) | (group ? AMSTREAMSELECTINFO_EXCLUSIVE : 0);
  if (plcid) *plcid = 0;
  if (pdwGroup) *pdwGroup = group;
  if (ppszName) {
    const size_t bytes = (d.name.size() + 1) * sizeof(WCHAR);
    *ppszName = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (*ppszName) std::memcpy(*ppszName, d.name.c_str(), bytes);
  }
  if (ppObject) {
    *ppObject = static_cast<IPin*>(pin);
    // The caller receives the pin with a reference and has to release it.
    pin->AddRef();
  }
  if (ppUnk) *ppUnk = nullptr;
  return S_OK;
}

HRESULT CSplitterFilter::Enable(LONG lIndex, DWORD dwFlags) {
  CAutoLock hold(&lock_);
  CSplitterOutputPin* pin = nullptr;
  size_t at = 0;
  if (!FindSelectable(outputs_, lIndex, pin, at)) return E_INVALIDARG;
  if (dwFlags != AMSTREAMSELECTENABLE_ENABLE) return E_NOTIMPL;  // exclusive groups: one is always on
  // PinFor looks at the pin's current stream for each packet, so a running ReadLoop follows the
  // switch without a restart, and MakeSample marks the discontinuity.
  pin->Select(at);
  return S_OK;
}
