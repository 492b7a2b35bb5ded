#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <functional>
#include <new>

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaTimeSeeking.h"
#include "platform/dshow/SystemClock.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/WString.h"

namespace {

// A filter's delay between Run and the first sample's due time, so that every filter has
// started before stream time 0 (10 ms, in 100 ns units).
constexpr REFERENCE_TIME kRunDelay = 100000;

ComPtr<IUnknown> Identity(IUnknown* object) {
  ComPtr<IUnknown> unknown;
  if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.GetAddressOf()));
  return unknown;
}

// Calls `visit` for each pin of `filter`; stops when it answers false.
void ForEachPin(IBaseFilter* filter, const std::function<bool(IPin*)>& visit) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins) return;
  for (;;) {
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK || fetched != 1) return;
    if (!visit(pin.Get())) return;
  }
}

PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION dir = PINDIR_INPUT;
  pin->QueryDirection(&dir);
  return dir;
}

ComPtr<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info{};
  ComPtr<IBaseFilter> filter;
  if (SUCCEEDED(pin->QueryPinInfo(&info))) filter.Attach(info.pFilter);
  return filter;
}

// The filters connected to `filter`'s pins of direction `dir`.
std::vector<ComPtr<IBaseFilter>> Neighbours(IBaseFilter* filter, PIN_DIRECTION dir) {
  std::vector<ComPtr<IBaseFilter>> result;
  ForEachPin(filter, [&](IPin* pin) {
    if (DirectionOf(pin) != dir) return true;
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer)
      if (ComPtr<IBaseFilter> f = FilterOf(peer.Get())) result.push_back(f);
    return true;
  });
  return result;
}

}  // namespace

CFilterGraph::CFilterGraph() : CUnknown(u"CFilterGraph", nullptr) {}

CFilterGraph::~CFilterGraph() {
  StopLocked();
  // Break the pin-to-pin references (a connection holds each peer), then let go.
  for (Entry& e : filters_) {
    ForEachPin(e.filter.Get(), [](IPin* pin) {
      pin->Disconnect();
      return true;
    });
  }
  for (Entry& e : filters_) e.filter->JoinFilterGraph(nullptr, nullptr);
  filters_.clear();
}

HRESULT CFilterGraph::Create(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* graph = new (std::nothrow) CFilterGraph();
  if (!graph) return E_OUTOFMEMORY;
  graph->NonDelegatingAddRef();
  HRESULT hr = graph->NonDelegatingQueryInterface(riid, ppv);
  graph->NonDelegatingRelease();
  return hr;
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
  if (riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), ppv);
  if (riid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  if (riid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), ppv);
  if (riid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
  if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFilterGraph::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo) *pctinfo = 0;
  return E_NOTIMPL;
}
HRESULT CFilterGraph::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CFilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CFilterGraph::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }

// ---- Filters and connections ----

int CFilterGraph::IndexOf(IBaseFilter* filter) {
  ComPtr<IUnknown> id = Identity(filter);
  for (size_t i = 0; i < filters_.size(); ++i)
    if (Identity(filters_[i].filter.Get()) == id) return int(i);
  return -1;
}

bool CFilterGraph::NameTaken(const std::u16string& name) {
  for (const Entry& e : filters_)
    if (e.name == name) return true;
  return false;
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
  if (!pFilter) return E_POINTER;
  CAutoLock hold(&lock_);
  if (IndexOf(pFilter) >= 0) return E_INVALIDARG;
  std::u16string name = pName ? pName : u"";
  if (name.empty()) {
    FILTER_INFO info{};
    if (SUCCEEDED(pFilter->QueryFilterInfo(&info))) {
      name = info.achName;
      if (info.pGraph) info.pGraph->Release();
    }
    if (name.empty()) name = u"Filter";
  }
  if (name.size() > MAX_FILTER_NAME - 6) name.resize(MAX_FILTER_NAME - 6);
  HRESULT result = S_OK;
  if (NameTaken(name)) {
    std::u16string base = name;
    for (int n = 1; NameTaken(name); ++n) name = base + FormatW(u" %04d", n);
    result = VFW_S_DUPLICATE_NAME;
  }
  HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(this), name.c_str());
  if (FAILED(hr)) return hr;
  filters_.push_back(Entry{ComPtr<IBaseFilter>(pFilter), name});
  if (clock_ || clockChosen_) pFilter->SetSyncSource(clock_.Get());
  return result;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  if (!pFilter) return E_POINTER;
  CAutoLock hold(&lock_);
  int i = IndexOf(pFilter);
  if (i < 0) return VFW_E_NOT_FOUND;
  ComPtr<IBaseFilter> filter = filters_[size_t(i)].filter;
  filter->Stop();
  ForEachPin(filter.Get(), [](IPin* pin) {
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer) peer->Disconnect();
    pin->Disconnect();
    return true;
  });
  filter->SetSyncSource(nullptr);
  filter->JoinFilterGraph(nullptr, nullptr);
  filters_.erase(filters_.begin() + i);
  return S_OK;
}

namespace {

// A snapshot enumerator over the graph's filters.
class FilterEnum final : public IEnumFilters {
 public:
  explicit FilterEnum(std::vector<ComPtr<IBaseFilter>> filters, size_t pos = 0)
      : filters_(std::move(filters)), pos_(pos) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IEnumFilters) return E_NOINTERFACE;
    *ppv = static_cast<IEnumFilters*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override {
    LONG left = --refs_;
    if (left == 0) delete this;
    return ULONG(left);
  }
  HRESULT Next(ULONG count, IBaseFilter** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    if (count > 1 && !fetched) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && pos_ < filters_.size()) filters_[pos_++].CopyTo(&out[n++]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    if (pos_ + count > filters_.size()) {
      pos_ = filters_.size();
      return S_FALSE;
    }
    pos_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFilters** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) FilterEnum(filters_, pos_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::vector<ComPtr<IBaseFilter>> filters_;
  size_t pos_;
  std::atomic<LONG> refs_{1};
};

}  // namespace

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (!ppEnum) return E_POINTER;
  CAutoLock hold(&lock_);
  std::vector<ComPtr<IBaseFilter>> snapshot;
  for (const Entry& e : filters_) snapshot.push_back(e.filter);
  *ppEnum = new (std::nothrow) FilterEnum(std::move(snapshot));
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
  if (!pName || !ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  CAutoLock hold(&lock_);
  for (const Entry& e : filters_)
    if (e.name == pName) return e.filter.CopyTo(ppFilter);
  return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
  if (!ppinOut || !ppinIn) return E_POINTER;
  CAutoLock hold(&lock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  ComPtr<IBaseFilter> from = FilterOf(ppinOut);
  ComPtr<IBaseFilter> to = FilterOf(ppinIn);
  if (!from || !to || IndexOf(from.Get()) < 0 || IndexOf(to.Get()) < 0) return VFW_E_NOT_IN_GRAPH;
  if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  return ppinOut->Connect(ppinIn, pmt);
}

HRESULT CFilterGraph::Reconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  CAutoLock hold(&lock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  ComPtr<IPin> peer;
  HRESULT hr = ppin->ConnectedTo(peer.GetAddressOf());
  if (FAILED(hr)) return hr;
  CMediaType type;
  ppin->ConnectionMediaType(&type);
  IPin* out = DirectionOf(ppin) == PINDIR_OUTPUT ? ppin : peer.Get();
  IPin* in = out == ppin ? peer.Get() : ppin;
  out->Disconnect();
  in->Disconnect();
  return out->Connect(in, &type);
}

HRESULT CFilterGraph::Disconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  CAutoLock hold(&lock_);
  return ppin->Disconnect();
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
  ComPtr<IReferenceClock> clock;
  HRESULT hr = CSystemClock::Create(nullptr, IID_IReferenceClock, reinterpret_cast<void**>(clock.GetAddressOf()));
  if (FAILED(hr)) return hr;
  return SetSyncSource(clock.Get());
}

HRESULT CFilterGraph::Connect(IPin*, IPin*) { return E_NOTIMPL; }
HRESULT CFilterGraph::Render(IPin*) { return E_NOTIMPL; }
HRESULT CFilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
HRESULT CFilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** ppFilter) {
  if (ppFilter) *ppFilter = nullptr;
  return E_NOTIMPL;
}
HRESULT CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
HRESULT CFilterGraph::Abort() { return S_OK; }
HRESULT CFilterGraph::ShouldOperationContinue() { return S_OK; }

// ---- State ----

std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() {
  // Depth-first over the downstream connections, each filter after everything below it.
  std::vector<IBaseFilter*> order;
  std::vector<int> mark(filters_.size(), 0);  // 0 new, 1 in progress, 2 done
  std::function<void(int)> visit = [&](int i) {
    if (mark[size_t(i)]) return;  // done, or a cycle (ignored)
    mark[size_t(i)] = 1;
    for (const ComPtr<IBaseFilter>& next : Neighbours(filters_[size_t(i)].filter.Get(), PINDIR_OUTPUT)) {
      int j = IndexOf(next.Get());
      if (j >= 0) visit(j);
    }
    mark[size_t(i)] = 2;
    order.push_back(filters_[size_t(i)].filter.Get());
  };
  for (size_t i = 0; i < filters_.size(); ++i) visit(int(i));
  return order;
}

std::set<LONG_PTR> CFilterGraph::Renderers() {
  // A renderer ends a stream only when a stream reaches it: one left unconnected (a sink
  // whose upstream pin never came) would otherwise hold back EC_COMPLETE for ever.
  std::set<LONG_PTR> result;
  for (const Entry& e : filters_) {
    bool connectedInput = false, output = false;
    ForEachPin(e.filter.Get(), [&](IPin* pin) {
      if (DirectionOf(pin) == PINDIR_OUTPUT) {
        output = true;
      } else {
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && peer) connectedInput = true;
      }
      return true;
    });
    if (!connectedInput) continue;
    bool renderer = !output;
    ComPtr<IAMFilterMiscFlags> flags;
    if (!renderer &&
        SUCCEEDED(e.filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(flags.GetAddressOf()))) &&
        flags)
      renderer = (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
    if (renderer) result.insert(reinterpret_cast<LONG_PTR>(e.filter.Get()));
  }
  return result;
}

HRESULT CFilterGraph::EnsureClock() {
  if (clockChosen_) return S_OK;
  return SetDefaultSyncSource();
}

REFERENCE_TIME CFilterGraph::ClockNow() {
  REFERENCE_TIME now = 0;
  if (clock_)
    clock_->GetTime(&now);
  else
    now = CSystemClock::Now();
  return now;
}

HRESULT CFilterGraph::StopLocked() {
  events_.SetStopping(true);
  HRESULT result = S_OK;
  for (IBaseFilter* f : DownstreamFirst()) {
    HRESULT hr = f->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  events_.SetStopping(false);
  bool changed = state_ != State_Stopped;
  state_ = State_Stopped;
  pausedAt_ = 0;
  if (changed) events_.StateChanged(State_Stopped);
  return result;
}

HRESULT CFilterGraph::PauseLocked() {
  if (state_ == State_Paused) return S_OK;
  if (state_ == State_Stopped) {
    EnsureClock();
    events_.BeginRun(Renderers());
  }
  for (IBaseFilter* f : DownstreamFirst()) {
    HRESULT hr = f->Pause();
    if (FAILED(hr)) {
      StopLocked();
      return hr;
    }
  }
  if (state_ == State_Running) pausedAt_ = ClockNow() - tStart_;
  state_ = State_Paused;
  events_.StateChanged(State_Paused);
  return S_OK;
}

HRESULT CFilterGraph::RunLocked(const REFERENCE_TIME* tStart) {
  if (state_ == State_Running) return S_OK;
  if (state_ == State_Stopped) {
    HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  tStart_ = tStart ? *tStart : ClockNow() + kRunDelay - pausedAt_;
  for (IBaseFilter* f : DownstreamFirst()) {
    HRESULT hr = f->Run(tStart_);
    if (FAILED(hr)) {
      StopLocked();
      return hr;
    }
  }
  state_ = State_Running;
  events_.StateChanged(State_Running);
  return S_OK;
}

HRESULT CFilterGraph::Run() {
  CAutoLock hold(&lock_);
  return RunLocked();
}

HRESULT CFilterGraph::Pause() {
  CAutoLock hold(&lock_);
  return PauseLocked();
}

HRESULT CFilterGraph::Stop() {
  CAutoLock hold(&lock_);
  return StopLocked();
}

HRESULT CFilterGraph::Run(REFERENCE_TIME tStart) {
  CAutoLock hold(&lock_);
  return RunLocked(&tStart);
}

HRESULT CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  CAutoLock hold(&lock_);
  *State = state_;
  HRESULT result = S_OK;
  for (const Entry& e : filters_) {
    FILTER_STATE fs;
    HRESULT hr = e.filter->GetState(dwMilliSecsTimeout, &fs);
    if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
  if (!pfs) return E_POINTER;
  FILTER_STATE fs;
  HRESULT hr = GetState(DWORD(msTimeout), &fs);
  *pfs = fs;
  return hr;
}

HRESULT CFilterGraph::RenderFile(BSTR) { return E_NOTIMPL; }
HRESULT CFilterGraph::AddSourceFilter(BSTR, IDispatch** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}
HRESULT CFilterGraph::get_FilterCollection(IDispatch** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}
HRESULT CFilterGraph::get_RegFilterCollection(IDispatch** ppUnk) {
  if (ppUnk) *ppUnk = nullptr;
  return E_NOTIMPL;
}
HRESULT CFilterGraph::StopWhenReady() { return Stop(); }

HRESULT CFilterGraph::GetClassID(CLSID* pClassID) {
  if (!pClassID) return E_POINTER;
  *pClassID = CLSID_FilterGraph;
  return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock hold(&lock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  clock_ = pClock;
  clockChosen_ = true;
  HRESULT result = S_OK;
  for (const Entry& e : filters_) {
    HRESULT hr = e.filter->SetSyncSource(pClock);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  CAutoLock hold(&lock_);
  return clock_.CopyTo(pClock);
}

// ---- Seeking ----

std::vector<ComPtr<IMediaSeeking>> CFilterGraph::SeekingSources() {
  auto seeking = [](IBaseFilter* f) {
    ComPtr<IMediaSeeking> s;
    f->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(s.GetAddressOf()));
    return s;
  };
  // Does any filter upstream of `f` answer IMediaSeeking?
  std::function<bool(IBaseFilter*, int)> upstreamSeeks = [&](IBaseFilter* f, int depth) {
    if (depth > int(filters_.size())) return false;  // a cycle
    for (const ComPtr<IBaseFilter>& up : Neighbours(f, PINDIR_INPUT))
      if (seeking(up.Get()) || upstreamSeeks(up.Get(), depth + 1)) return true;
    return false;
  };
  std::vector<ComPtr<IMediaSeeking>> result;
  for (const Entry& e : filters_)
    if (ComPtr<IMediaSeeking> s = seeking(e.filter.Get()); s && !upstreamSeeks(e.filter.Get(), 0)) result.push_back(s);
  return result;
}

#define ORX_FIRST_SEEKER(call)                                   \
  CAutoLock hold(&lock_);                                        \
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingSources(); \
  if (seekers.empty()) return E_NOTIMPL;                         \
  return seekers.front()->call

HRESULT CFilterGraph::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  CAutoLock hold(&lock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingSources();
  *pCapabilities = 0;
  if (seekers.empty()) return E_NOTIMPL;
  DWORD all = ~DWORD(0);
  for (auto& s : seekers) {
    DWORD caps = 0;
    if (SUCCEEDED(s->GetCapabilities(&caps))) all &= caps;
  }
  *pCapabilities = all;
  return S_OK;
}

HRESULT CFilterGraph::CheckCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  DWORD have = 0;
  HRESULT hr = GetCapabilities(&have);
  if (FAILED(hr)) return hr;
  return CheckSeekingCapabilities(have, pCapabilities);
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* pFormat) { return IsMediaTimeFormat(pFormat); }
HRESULT CFilterGraph::QueryPreferredFormat(GUID* pFormat) { return GetMediaTimeFormat(pFormat); }
HRESULT CFilterGraph::GetTimeFormat(GUID* pFormat) { return GetMediaTimeFormat(pFormat); }
HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* pFormat) { return IsMediaTimeFormat(pFormat); }
HRESULT CFilterGraph::SetTimeFormat(const GUID* pFormat) { return SetMediaTimeFormat(pFormat); }

HRESULT CFilterGraph::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  CAutoLock hold(&lock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingSources();
  if (seekers.empty()) return E_NOTIMPL;
  HRESULT result = E_NOTIMPL;
  *pDuration = 0;
  for (auto& s : seekers) {
    LONGLONG d = 0;
    if (SUCCEEDED(s->GetDuration(&d))) {
      if (FAILED(result) || d > *pDuration) *pDuration = d;
      result = S_OK;
    }
  }
  return result;
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* pStop) { ORX_FIRST_SEEKER(GetStopPosition(pStop)); }
HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  CAutoLock hold(&lock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingSources();
  if (seekers.empty()) return E_NOTIMPL;
  if (SUCCEEDED(seekers.front()->GetCurrentPosition(pCurrent))) return S_OK;
  // The source does not know what has been shown: its start position plus the stream time.
  LONGLONG start = 0, stop = 0;
  if (FAILED(seekers.front()->GetPositions(&start, &stop))) return E_NOTIMPL;
  REFERENCE_TIME played = state_ == State_Running ? ClockNow() - tStart_ : pausedAt_;
  LONGLONG position = start + (played > 0 ? played : 0);
  *pCurrent = stop > start && position > stop ? stop : position;
  return S_OK;
}

HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                        const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  GUID target = pTargetFormat ? *pTargetFormat : TIME_FORMAT_MEDIA_TIME;
  GUID source = pSourceFormat ? *pSourceFormat : TIME_FORMAT_MEDIA_TIME;
  if (target != source) return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  CAutoLock hold(&lock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingSources();
  if (seekers.empty()) return E_NOTIMPL;
  bool repositions = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  FILTER_STATE was = state_;
  if (repositions && was == State_Running) {
    HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  HRESULT result = S_OK;
  for (auto& s : seekers) {
    LONGLONG current = pCurrent ? *pCurrent : 0;
    LONGLONG stop = pStop ? *pStop : 0;
    HRESULT hr = s->SetPositions(pCurrent ? &current : nullptr, dwCurrentFlags, pStop ? &stop : nullptr, dwStopFlags);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    if (&s == &seekers.front()) {
      if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = current;
      if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = stop;
    }
  }
  if (repositions && was != State_Stopped) {
    // A new run from stream time 0: the renderers complete again.
    events_.BeginRun(Renderers());
    pausedAt_ = 0;
    if (was == State_Running) {
      HRESULT hr = RunLocked();
      if (FAILED(hr)) return hr;
    }
  }
  return result;
}

HRESULT CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  ORX_FIRST_SEEKER(GetPositions(pCurrent, pStop));
}
HRESULT CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  ORX_FIRST_SEEKER(GetAvailable(pEarliest, pLatest));
}
HRESULT CFilterGraph::SetRate(double dRate) {
  if (dRate == 0.0) return E_INVALIDARG;
  CAutoLock hold(&lock_);
  HRESULT result = E_NOTIMPL;
  for (auto& s : SeekingSources()) {
    HRESULT hr = s->SetRate(dRate);
    if (FAILED(result) || FAILED(hr)) result = hr;
  }
  return result;
}
HRESULT CFilterGraph::GetRate(double* pdRate) { ORX_FIRST_SEEKER(GetRate(pdRate)); }
HRESULT CFilterGraph::GetPreroll(LONGLONG* pllPreroll) { ORX_FIRST_SEEKER(GetPreroll(pllPreroll)); }

#undef ORX_FIRST_SEEKER

// IMediaPosition: seconds over IMediaSeeking's 100 ns units.
namespace {
constexpr double kUnitsPerSecond = 10000000.0;

// A position in 100 ns units, as `get` answers it, in IMediaPosition's seconds.
template <class Get>
HRESULT InSeconds(REFTIME* seconds, Get get) {
  if (!seconds) return E_POINTER;
  LONGLONG units = 0;
  HRESULT hr = get(&units);
  *seconds = double(units) / kUnitsPerSecond;
  return hr;
}
}  // namespace

HRESULT CFilterGraph::get_Duration(REFTIME* plength) {
  return InSeconds(plength, [this](LONGLONG* units) { return GetDuration(units); });
}
HRESULT CFilterGraph::put_CurrentPosition(REFTIME llTime) {
  LONGLONG t = LONGLONG(llTime * kUnitsPerSecond);
  return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}
HRESULT CFilterGraph::get_CurrentPosition(REFTIME* pllTime) {
  return InSeconds(pllTime, [this](LONGLONG* units) { return GetCurrentPosition(units); });
}
HRESULT CFilterGraph::get_StopTime(REFTIME* pllTime) {
  return InSeconds(pllTime, [this](LONGLONG* units) { return GetStopPosition(units); });
}
HRESULT CFilterGraph::put_StopTime(REFTIME llTime) {
  LONGLONG t = LONGLONG(llTime * kUnitsPerSecond);
  return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}
HRESULT CFilterGraph::get_PrerollTime(REFTIME* pllTime) {
  return InSeconds(pllTime, [this](LONGLONG* units) { return GetPreroll(units); });
}
HRESULT CFilterGraph::put_PrerollTime(REFTIME) { return E_NOTIMPL; }
HRESULT CFilterGraph::put_Rate(double dRate) { return SetRate(dRate); }
HRESULT CFilterGraph::get_Rate(double* pdRate) { return GetRate(pdRate); }
HRESULT CFilterGraph::CanSeekForward(LONG* pCanSeekForward) {
  if (!pCanSeekForward) return E_POINTER;
  DWORD caps = 0;
  GetCapabilities(&caps);
  *pCanSeekForward = (caps & AM_SEEKING_CanSeekForwards) ? -1 : 0;  // OATRUE / OAFALSE
  return S_OK;
}
HRESULT CFilterGraph::CanSeekBackward(LONG* pCanSeekBackward) {
  if (!pCanSeekBackward) return E_POINTER;
  DWORD caps = 0;
  GetCapabilities(&caps);
  *pCanSeekBackward = (caps & AM_SEEKING_CanSeekBackwards) ? -1 : 0;
  return S_OK;
}

// ---- Events ----

HRESULT CFilterGraph::GetEventHandle(OAEVENT* hEvent) {
  if (!hEvent) return E_POINTER;
  *hEvent = reinterpret_cast<OAEVENT>(events_.Handle());
  return S_OK;
}
HRESULT CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
  return events_.GetEvent(lEventCode, lParam1, lParam2, msTimeout);
}
HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  return events_.WaitForCompletion(msTimeout, pEvCode);
}
HRESULT CFilterGraph::CancelDefaultHandling(LONG lEvCode) { return events_.CancelDefaultHandling(lEvCode); }
HRESULT CFilterGraph::RestoreDefaultHandling(LONG lEvCode) { return events_.RestoreDefaultHandling(lEvCode); }
HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
  return S_OK;  // no event of this runtime carries allocated parameters
}
HRESULT CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
  return events_.SetNotifyWindow(reinterpret_cast<HWND>(hwnd), lMsg, lInstanceData);
}
HRESULT CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) { return events_.SetNotifyFlags(lNoNotifyFlags); }
HRESULT CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
  if (!lplNoNotifyFlags) return E_POINTER;
  *lplNoNotifyFlags = events_.NotifyFlags();
  return S_OK;
}
HRESULT CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  events_.Notify(EventCode, EventParam1, EventParam2);
  return S_OK;
}

// ---- IVideoWindow, forwarded ----

ComPtr<IVideoWindow> CFilterGraph::VideoWindow() {
  CAutoLock hold(&lock_);
  for (const Entry& e : filters_) {
    ComPtr<IVideoWindow> window;
    if (SUCCEEDED(e.filter->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.GetAddressOf()))) &&
        window)
      return window;
  }
  return nullptr;
}

#define ORX_FORWARD_VIDEO_WINDOW(call)         \
  ComPtr<IVideoWindow> window = VideoWindow(); \
  if (!window) return E_NOINTERFACE;           \
  return window->call

HRESULT CFilterGraph::put_Caption(BSTR v) { ORX_FORWARD_VIDEO_WINDOW(put_Caption(v)); }
HRESULT CFilterGraph::get_Caption(BSTR* v) { ORX_FORWARD_VIDEO_WINDOW(get_Caption(v)); }
HRESULT CFilterGraph::put_WindowStyle(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_WindowStyle(v)); }
HRESULT CFilterGraph::get_WindowStyle(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_WindowStyle(v)); }
HRESULT CFilterGraph::put_WindowStyleEx(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_WindowStyleEx(v)); }
HRESULT CFilterGraph::get_WindowStyleEx(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_WindowStyleEx(v)); }
HRESULT CFilterGraph::put_AutoShow(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_AutoShow(v)); }
HRESULT CFilterGraph::get_AutoShow(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_AutoShow(v)); }
HRESULT CFilterGraph::put_WindowState(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_WindowState(v)); }
HRESULT CFilterGraph::get_WindowState(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_WindowState(v)); }
HRESULT CFilterGraph::put_BackgroundPalette(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_BackgroundPalette(v)); }
HRESULT CFilterGraph::get_BackgroundPalette(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_BackgroundPalette(v)); }
HRESULT CFilterGraph::put_Visible(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_Visible(v)); }
HRESULT CFilterGraph::get_Visible(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_Visible(v)); }
HRESULT CFilterGraph::put_Left(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_Left(v)); }
HRESULT CFilterGraph::get_Left(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_Left(v)); }
HRESULT CFilterGraph::put_Width(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_Width(v)); }
HRESULT CFilterGraph::get_Width(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_Width(v)); }
HRESULT CFilterGraph::put_Top(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_Top(v)); }
HRESULT CFilterGraph::get_Top(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_Top(v)); }
HRESULT CFilterGraph::put_Height(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_Height(v)); }
HRESULT CFilterGraph::get_Height(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_Height(v)); }
HRESULT CFilterGraph::put_Owner(OAHWND v) { ORX_FORWARD_VIDEO_WINDOW(put_Owner(v)); }
HRESULT CFilterGraph::get_Owner(OAHWND* v) { ORX_FORWARD_VIDEO_WINDOW(get_Owner(v)); }
HRESULT CFilterGraph::put_MessageDrain(OAHWND v) { ORX_FORWARD_VIDEO_WINDOW(put_MessageDrain(v)); }
HRESULT CFilterGraph::get_MessageDrain(OAHWND* v) { ORX_FORWARD_VIDEO_WINDOW(get_MessageDrain(v)); }
HRESULT CFilterGraph::get_BorderColor(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_BorderColor(v)); }
HRESULT CFilterGraph::put_BorderColor(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_BorderColor(v)); }
HRESULT CFilterGraph::get_FullScreenMode(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(get_FullScreenMode(v)); }
HRESULT CFilterGraph::put_FullScreenMode(LONG v) { ORX_FORWARD_VIDEO_WINDOW(put_FullScreenMode(v)); }
HRESULT CFilterGraph::SetWindowForeground(LONG v) { ORX_FORWARD_VIDEO_WINDOW(SetWindowForeground(v)); }
HRESULT CFilterGraph::NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) {
  ORX_FORWARD_VIDEO_WINDOW(NotifyOwnerMessage(hwnd, uMsg, wParam, lParam));
}
HRESULT CFilterGraph::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  ORX_FORWARD_VIDEO_WINDOW(SetWindowPosition(Left, Top, Width, Height));
}
HRESULT CFilterGraph::GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  ORX_FORWARD_VIDEO_WINDOW(GetWindowPosition(pLeft, pTop, pWidth, pHeight));
}
HRESULT CFilterGraph::GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) {
  ORX_FORWARD_VIDEO_WINDOW(GetMinIdealImageSize(pWidth, pHeight));
}
HRESULT CFilterGraph::GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) {
  ORX_FORWARD_VIDEO_WINDOW(GetMaxIdealImageSize(pWidth, pHeight));
}
HRESULT CFilterGraph::GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  ORX_FORWARD_VIDEO_WINDOW(GetRestorePosition(pLeft, pTop, pWidth, pHeight));
}
HRESULT CFilterGraph::HideCursor(LONG v) { ORX_FORWARD_VIDEO_WINDOW(HideCursor(v)); }
HRESULT CFilterGraph::IsCursorHidden(LONG* v) { ORX_FORWARD_VIDEO_WINDOW(IsCursorHidden(v)); }

#undef ORX_FORWARD_VIDEO_WINDOW

namespace {
const bool registered = (RegisterBuiltinClass(CLSID_FilterGraph, &CFilterGraph::Create), true);
}  // namespace
