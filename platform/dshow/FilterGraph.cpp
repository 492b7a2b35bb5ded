/*
 * Keeps a list of named filters, connects their pins and drives them together through stopped,
 * paused and running. Public calls take lock_ before they touch the list or the state, and the
 * helpers ending in Locked expect it to be held already. State changes go to the filters
 * downstream first, and a failed pause or run brings the whole graph back to stopped. The filters
 * share one reference clock, from which a common start time is worked out for each run. State
 * changes and the renderers of a run are passed on to events_.
 */
#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FilterGraphPins.h"
#include "platform/dshow/SystemClock.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

using namespace filtergraph;

namespace {

// A filter's delay between Run and the first sample's due time, so that every filter has
// started before stream time 0 (10 ms, in 100 ns units).
constexpr REFERENCE_TIME kRunDelay = 100000;

// `pin "name"` of any pin, for diagnostics lines.
std::string DiagPinName(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return "pin ?";
  // QueryPinInfo hands out a counted filter pointer, which would leak if it were not released
  // here.
  if (info.pFilter) info.pFilter->Release();
  return "pin \"" + WideToUtf8(info.achName) + "\"";
}

}  // namespace

CFilterGraph::CFilterGraph() : CUnknown(u"CFilterGraph", nullptr) {}

CFilterGraph::~CFilterGraph() {
  // No other reference is left, but StopLocked and the helpers it calls are written for a
  // caller that holds the graph lock: hold it, as they promise the filters.
  CAutoLock hold(&lock_);
  StopLocked();
  // Break the pin-to-pin references (a connection holds each peer), then let go.
  for (Entry& e : filters_) {
    ForEachPin(e.filter.Get(), [](IPin* pin) {
      pin->Disconnect();
      return true;
    });
  }
  // A filter can outlive the graph through references held elsewhere, so each is told to forget
  // its graph pointer before the list is emptied.
  for (Entry& e : filters_) e.filter->JoinFilterGraph(nullptr, nullptr);
  filters_.clear();
}

HRESULT CFilterGraph::Create(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* graph = new (std::nothrow) CFilterGraph();
  if (!graph) return E_OUTOFMEMORY;
  // This temporary reference keeps the graph alive during the query. The release below leaves the
  // caller's reference, or destroys the graph if the query failed.
  graph->NonDelegatingAddRef();
  HRESULT hr = graph->NonDelegatingQueryInterface(riid, ppv);
  graph->NonDelegatingRelease();
  return hr;
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The graph has several interface bases, so each cast picks the one whose vtable the caller
  // asked for.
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
  // COM promises one pointer value per object only for IUnknown, so filters are compared by
  // identity and not by their IBaseFilter pointers.
  ComPtr<IUnknown> id = Identity(filter);
  for (size_t i = 0; i < filters_.size(); ++i)
    if (Identity(filters_[i].filter.Get()) == id) return int(i);
  return -1;
}

std::string CFilterGraph::DiagNameOf(IBaseFilter* filter) {
  const int i = IndexOf(filter);
  return i < 0 ? "a filter outside the graph" : "filter \"" + WideToUtf8(filters_[size_t(i)].name) + "\"";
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
  // Without a given name the filter's own is used, and "Filter" if that is empty too.
  if (name.empty()) {
    FILTER_INFO info{};
    if (SUCCEEDED(pFilter->QueryFilterInfo(&info))) {
      name = info.achName;
      // QueryFilterInfo adds a reference to the graph it reports; only the name is wanted here.
      if (info.pGraph) info.pGraph->Release();
    }
    if (name.empty()) name = u"Filter";
  }
  // MAX_FILTER_NAME is 128 and counts the terminator. Cutting to 122 leaves room for a space, four
  // digits and the terminator: 122 + 5 + 1 = 128.
  if (name.size() > MAX_FILTER_NAME - 6) name.resize(MAX_FILTER_NAME - 6);
  HRESULT result = S_OK;
  if (NameTaken(name)) {
    std::u16string base = name;
    // A second "Decoder" becomes "Decoder 0001" and a third "Decoder 0002". Each try starts from
    // base, so the suffixes don't pile up.
    for (int n = 1; NameTaken(name); ++n) name = base + FormatW(u" %04d", n);
    // This is a success code: the filter is still added, but under a changed name.
    result = VFW_S_DUPLICATE_NAME;
  }
  // The filter joins before it is listed, so a refusal leaves filters_ as it was.
  HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(this), name.c_str());
  if (FAILED(hr)) return hr;
  filters_.push_back(Entry{ComPtr<IBaseFilter>(pFilter), name});
  // A late filter gets the clock already set, or is told explicitly to do without one if null was
  // chosen. Before any choice it is left alone, because EnsureClock will reach it when the graph
  // starts.
  if (clock_ || clockChosen_) pFilter->SetSyncSource(clock_.Get());
  return result;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
  if (!pFilter) return E_POINTER;
  CAutoLock hold(&lock_);
  int i = IndexOf(pFilter);
  if (i < 0) return VFW_E_NOT_FOUND;
  // The local reference keeps the filter alive through the calls below and past the erase of its
  // entry.
  ComPtr<IBaseFilter> filter = filters_[size_t(i)].filter;
  filter->Stop();
  ForEachPin(filter.Get(), [](IPin* pin) {
    ComPtr<IPin> peer;
    // Each end is disconnected separately, as Disconnect on one pin does not clear the other. The
    // peer has to be fetched first, while this pin still knows it.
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
    // Skipping too far goes to the end: with 5 filters and pos_ 3, Skip(4) sets pos_ to 5 and
    // answers S_FALSE, while Skip(2) reaches the same place with S_OK.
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
  // The clone takes over this snapshot and position, not the graph's present list.
  HRESULT Clone(IEnumFilters** out) override {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) FilterEnum(filters_, pos_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // These are counted references, so a filter removed from the graph stays alive here. No version
  // is kept, and unlike CEnumPins this enumerator never reports being out of sync.
  std::vector<ComPtr<IBaseFilter>> filters_;
  size_t pos_;
  std::atomic<LONG> refs_{1};
};

}  // namespace

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
  if (!ppEnum) return E_POINTER;
  // The lock is needed only while the list is copied; the enumerator doesn't come back to the
  // graph.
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
  // Names must match exactly, including case. AddFilter keeps them unique, so the first match is
  // the only one.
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
  HRESULT hr;
  // Membership is checked before direction, so a pin of a foreign filter gets VFW_E_NOT_IN_GRAPH
  // whichever way it points.
  if (!from || !to || IndexOf(from.Get()) < 0 || IndexOf(to.Get()) < 0)
    hr = VFW_E_NOT_IN_GRAPH;
  else if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT)
    hr = VFW_E_INVALID_DIRECTION;
  else
    hr = ppinOut->Connect(ppinIn, pmt);
  // The severity is asked first because building the names queries pins and filters, which is
  // wasted work when nothing is logged.
  if (FAILED(hr) && DiagEnabled(DiagSeverity::Warning))
    Diag(DiagSeverity::Warning, "graph: ConnectDirect from %s %s to %s %s%s refused: %s",
         DiagNameOf(from.Get()).c_str(), DiagPinName(ppinOut).c_str(), DiagNameOf(to.Get()).c_str(),
         DiagPinName(ppinIn).c_str(), pmt ? " with a given media type" : "", HResultText(hr).c_str());
  return hr;
}

HRESULT CFilterGraph::Reconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  CAutoLock hold(&lock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  ComPtr<IPin> peer;
  HRESULT hr = ppin->ConnectedTo(peer.GetAddressOf());
  if (FAILED(hr)) return hr;
  CMediaType type;
  // The agreed type is read while the connection still exists, since the pins are disconnected
  // before it is used again.
  ppin->ConnectionMediaType(&type);
  // The caller may pass either end, but Connect has to be called on the output pin.
  IPin* out = DirectionOf(ppin) == PINDIR_OUTPUT ? ppin : peer.Get();
  IPin* in = out == ppin ? peer.Get() : ppin;
  out->Disconnect();
  in->Disconnect();
  // If this fails, both pins stay unconnected; the old connection is not restored.
  return out->Connect(in, &type);
}

HRESULT CFilterGraph::Disconnect(IPin* ppin) {
  if (!ppin) return E_POINTER;
  CAutoLock hold(&lock_);
  // Only this pin's end is cut, so the caller has to disconnect the peer with a call of its own.
  return ppin->Disconnect();
}

HRESULT CFilterGraph::SetDefaultSyncSource() {
  ComPtr<IReferenceClock> clock;
  HRESULT hr = CSystemClock::Create(nullptr, IID_IReferenceClock, reinterpret_cast<void**>(clock.GetAddressOf()));
  if (FAILED(hr)) return hr;
  // SetSyncSource takes the lock and checks the state, so neither is done here.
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
  // For source, decoder and renderer in a chain the order is renderer, decoder, source, whatever
  // order they were added in. A filter is thus ready before the one that feeds it.
  std::function<void(int)> visit = [&](int i) {
    if (mark[size_t(i)]) return;  // done, or a cycle (ignored)
    mark[size_t(i)] = 1;
    for (const ComPtr<IBaseFilter>& next : Neighbours(filters_[size_t(i)].filter.Get(), PINDIR_OUTPUT)) {
      // A neighbour that isn't in the graph gives -1 and is left out, along with anything
      // reachable only through it.
      int j = IndexOf(next.Get());
      if (j >= 0) visit(j);
    }
    mark[size_t(i)] = 2;
    // Appending after the recursion is what puts downstream filters first: a splitter feeding two
    // renderers comes after both.
    order.push_back(filters_[size_t(i)].filter.Get());
  };
  for (size_t i = 0; i < filters_.size(); ++i) visit(int(i));
  // These pointers are not counted. They stay valid because filters_ holds the filters, so the
  // caller must keep the lock while it uses the list.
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
    // A filter without output pins is a renderer by its shape. One that has outputs counts only if
    // its misc flags say so.
    bool renderer = !output;
    ComPtr<IAMFilterMiscFlags> flags;
    if (!renderer &&
        SUCCEEDED(e.filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(flags.GetAddressOf()))) &&
        flags)
      renderer = (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
    // The pointer serves only as a key in the set and holds no reference.
    if (renderer) result.insert(reinterpret_cast<LONG_PTR>(e.filter.Get()));
  }
  return result;
}

HRESULT CFilterGraph::EnsureClock() {
  // The flag is tested rather than clock_, so a null clock set on purpose is respected. Otherwise
  // SetDefaultSyncSource takes lock_ again on the thread that holds it, so the lock has to allow
  // re-entry.
  if (clockChosen_) return S_OK;
  return SetDefaultSyncSource();
}

REFERENCE_TIME CFilterGraph::ClockNow() {
  REFERENCE_TIME now = 0;
  // Without a graph clock the system clock's time is used, so start times and paused positions can
  // still be worked out.
  if (clock_)
    clock_->GetTime(&now);
  else
    now = CSystemClock::Now();
  return now;
}

void CFilterGraph::ReportStateChangeFailure(IBaseFilter* filter, const char* call, HRESULT hr) {
  if (!DiagEnabled(DiagSeverity::Error)) return;
  // The extra words are left out for Stop because only a failed Pause or Run is followed by
  // StopLocked.
  Diag(DiagSeverity::Error, "graph: %s failed %s: %s%s", DiagNameOf(filter).c_str(), call, HResultText(hr).c_str(),
       std::strcmp(call, "Stop") == 0 ? "" : "; every filter is stopped again");
}

HRESULT CFilterGraph::StopLocked() {
  events_.SetStopping(true);
  HRESULT result = S_OK;
  for (IBaseFilter* f : DownstreamFirst()) {
    HRESULT hr = f->Stop();
    if (FAILED(hr)) {
      ReportStateChangeFailure(f, "Stop", hr);
      // One failure doesn't end the loop, as the other filters must still be stopped. The first
      // error is the one returned.
      if (SUCCEEDED(result)) result = hr;
    }
  }
  events_.SetStopping(false);
  // Filters are stopped even when state_ already says stopped. This matters when a pause from
  // stopped fails halfway: some filters are paused while state_ is unchanged, so they are stopped
  // here but no event is sent.
  bool changed = state_ != State_Stopped;
  state_ = State_Stopped;
  // The next run begins again at stream time 0.
  pausedAt_ = 0;
  if (changed) events_.StateChanged(State_Stopped);
  return result;
}

HRESULT CFilterGraph::PauseLocked() {
  if (state_ == State_Paused) return S_OK;
  if (state_ == State_Stopped) {
    EnsureClock();
    // A new run begins only from stopped, not when a running graph is paused. The renderers are
    // handed over before any filter pauses, because filters may start streaming during Pause.
    events_.BeginRun(Renderers());
  }
  for (IBaseFilter* f : DownstreamFirst()) {
    HRESULT hr = f->Pause();
    if (FAILED(hr)) {
      ReportStateChangeFailure(f, "Pause", hr);
      // Filters earlier in the order have already paused, so the whole graph is stopped instead of
      // being left in mixed states.
      StopLocked();
      return hr;
    }
  }
  // This keeps the stream time reached: with tStart_ 5000000 and the clock at 35000000, pausedAt_
  // is 30000000, or 3 s. It has to come before state_ changes, and a pause from stopped leaves it
  // at 0.
  if (state_ == State_Running) pausedAt_ = ClockNow() - tStart_;
  state_ = State_Paused;
  events_.StateChanged(State_Paused);
  return S_OK;
}

HRESULT CFilterGraph::RunLocked(const REFERENCE_TIME* tStart) {
  if (state_ == State_Running) return S_OK;
  if (state_ == State_Stopped) {
    // Going through paused also chooses the clock, so this must come before ClockNow is read. A
    // start from stopped therefore reports both paused and running.
    HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  // Stream time is the clock minus tStart_. With pausedAt_ 30000000 and the clock at 100000000,
  // tStart_ becomes 70100000, so the stream is back at 30000000 in 10 ms. A start time given by
  // the caller is used as it is, without pausedAt_.
  tStart_ = tStart ? *tStart : ClockNow() + kRunDelay - pausedAt_;
  for (IBaseFilter* f : DownstreamFirst()) {
    // The filters all get the same tStart_, which is what keeps their stream times in step.
    HRESULT hr = f->Run(tStart_);
    if (FAILED(hr)) {
      ReportStateChangeFailure(f, "Run", hr);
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
  // The start time has no effect if the graph is already running, because RunLocked then returns
  // at once.
  return RunLocked(&tStart);
}

HRESULT CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  CAutoLock hold(&lock_);
  *State = state_;
  HRESULT result = S_OK;
  for (const Entry& e : filters_) {
    FILTER_STATE fs;
    // The timeout applies to each filter in turn, not to the call as a whole.
    HRESULT hr = e.filter->GetState(dwMilliSecsTimeout, &fs);
    // *State already holds the state the graph was put in; this code adds that some filter is
    // still on its way there.
    if (hr == VFW_S_STATE_INTERMEDIATE) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs) {
  if (!pfs) return E_POINTER;
  FILTER_STATE fs;
  // A timeout of -1 becomes 0xFFFFFFFF, the value of INFINITE.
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
  // tStart_ and pausedAt_ are measured on the current clock and would mean nothing on another, so
  // the clock can change only while stopped.
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  clock_ = pClock;
  // This is set for a null clock too, which records running without one as a choice.
  clockChosen_ = true;
  HRESULT result = S_OK;
  for (const Entry& e : filters_) {
    HRESULT hr = e.filter->SetSyncSource(pClock);
    // A refusal doesn't undo the change: the remaining filters still get the clock, and the first
    // error is returned.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  CAutoLock hold(&lock_);
  return clock_.CopyTo(pClock);
}

namespace {
// The registration runs during static initialisation; the comma expression only gives the constant
// a value.
const bool registered = (RegisterBuiltinClass(CLSID_FilterGraph, &CFilterGraph::Create), true);
}  // namespace
