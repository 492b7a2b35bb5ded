// CFilterGraph, seeking: IMediaSeeking and IMediaPosition over the graph's seeking sources.
#include <functional>

#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterGraphPins.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaTimeSeeking.h"
#include "platform/dshow/SystemClock.h"

using namespace filtergraph;

// Keeps a filter only if it answers IMediaSeeking and nothing above it does. In a chain A to B to
// C where B and C answer, C is dropped because B is upstream of it, and B is kept because A does
// not answer. The result follows the order of filters_, which decides who is the first seeker.
std::vector<ComPtr<IMediaSeeking>> CFilterGraph::SeekingSources() {
  auto seeking = [](IBaseFilter* f) {
    ComPtr<IMediaSeeking> s;
    f->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(s.GetAddressOf()));
    return s;
  };
  // Does any filter upstream of `f` answer IMediaSeeking?
  std::function<bool(IBaseFilter*, int)> upstreamSeeks = [&](IBaseFilter* f, int depth) {
    // A path without a loop cannot be longer than the number of filters. With 3 filters the search
    // goes down to depth 3 and gives up at 4, so looped connections cannot recurse forever.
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

HRESULT CFilterGraph::CallFirstSeeker(const std::function<HRESULT(IMediaSeeking*)>& call) {
  CAutoLock hold(&lock_);  // the sources cannot change (or be stopped) during the call
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingSources();
  if (seekers.empty()) return E_NOTIMPL;
  return call(seekers.front().Get());
}

HRESULT CFilterGraph::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  CAutoLock hold(&lock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingSources();
  *pCapabilities = 0;
  if (seekers.empty()) return E_NOTIMPL;
  // Starts with all bits set and intersects, so the graph claims only what its answering sources
  // share: 0x7 and 0x5 give 0x5.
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
  // The sources' bits go into a local because pCapabilities carries the caller's requested bits
  // in, and these are still needed for the comparison.
  DWORD have = 0;
  HRESULT hr = GetCapabilities(&have);
  if (FAILED(hr)) return hr;
  return CheckSeekingCapabilities(have, pCapabilities);
}

// The format questions are answered by shared helpers without asking a source, so they need
// neither lock_ nor a seeking source in the graph.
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
  // Stays a failure until a source answers, so a graph whose sources all refuse reports E_NOTIMPL.
  HRESULT result = E_NOTIMPL;
  *pDuration = 0;
  for (auto& s : seekers) {
    LONGLONG d = 0;
    if (SUCCEEDED(s->GetDuration(&d))) {
      // The first answer is taken as it is, and later ones only if longer: 50,000,000 and then
      // 70,000,000 units give 70,000,000, which is 7 seconds.
      if (FAILED(result) || d > *pDuration) *pDuration = d;
      result = S_OK;
    }
  }
  return result;
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* pStop) {
  return CallFirstSeeker([&](IMediaSeeking* s) { return s->GetStopPosition(pStop); });
}
HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  CAutoLock hold(&lock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingSources();
  if (seekers.empty()) return E_NOTIMPL;
  if (SUCCEEDED(seekers.front()->GetCurrentPosition(pCurrent))) return S_OK;
  // The source does not know what has been shown: its start position plus the stream time.
  LONGLONG start = 0, stop = 0;
  if (FAILED(seekers.front()->GetPositions(&start, &stop))) return E_NOTIMPL;
  // While running, the stream time is the distance from tStart_. It is negative until the clock
  // reaches a start set slightly ahead, hence the floor at 0 below. With a start of 20,000,000 and
  // 30,000,000 played, the position is 50,000,000, cut back to the stop if that lies earlier. A
  // stop not beyond the start sets no limit.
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
  // No units are converted. A null format means media time, and the value is copied only when both
  // formats are equal.
  if (target != source) return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  CAutoLock hold(&lock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = SeekingSources();
  if (seekers.empty()) return E_NOTIMPL;
  // Changing only the stop position leaves this false, so the graph is neither paused nor given a
  // new run.
  bool repositions = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
  // Remembered before the pause below changes state_, since the later steps depend on what the
  // graph was doing when the call came in.
  FILTER_STATE was = state_;
  if (repositions && was == State_Running) {
    HRESULT hr = PauseLocked();
    if (FAILED(hr)) return hr;
  }
  if (repositions && was != State_Stopped) {
    // A new run from stream time 0: the renderers complete again. Counted afresh before the
    // sources reposition, because a source restarts its streams inside SetPositions and a
    // short stream may reach its renderer's end before SetPositions returns.
    events_.BeginRun(Renderers());
  }
  HRESULT result = S_OK;
  for (auto& s : seekers) {
    // Each source gets fresh copies, because a source may write the adjusted time back and the
    // next one must still receive the caller's values.
    LONGLONG current = pCurrent ? *pCurrent : 0;
    LONGLONG stop = pStop ? *pStop : 0;
    HRESULT hr = s->SetPositions(pCurrent ? &current : nullptr, dwCurrentFlags, pStop ? &stop : nullptr, dwStopFlags);
    // The first failure is the one reported, but the remaining sources are still repositioned.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    // `s` refers to the vector's element, so comparing addresses identifies the first source. Only
    // its times go back to the caller, and only where ReturnTime was asked for.
    if (&s == &seekers.front()) {
      if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = current;
      if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = stop;
    }
  }
  if (repositions && was != State_Stopped) {
    // Forgets the old stream time, which would otherwise be added to the new position: paused at 3
    // s and moved to 10 s, the graph must report 10 s and not 13 s.
    pausedAt_ = 0;
    if (was == State_Running) {
      // Runs again even if a source refused the seek. A failure to run is then answered in place
      // of the seek's own result.
      HRESULT hr = RunLocked();
      if (FAILED(hr)) return hr;
    }
  }
  return result;
}

HRESULT CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  return CallFirstSeeker([&](IMediaSeeking* s) { return s->GetPositions(pCurrent, pStop); });
}
HRESULT CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  return CallFirstSeeker([&](IMediaSeeking* s) { return s->GetAvailable(pEarliest, pLatest); });
}
HRESULT CFilterGraph::SetRate(double dRate) {
  if (dRate == 0.0) return E_INVALIDARG;
  CAutoLock hold(&lock_);
  // Remains the answer when the graph has no seeking source.
  HRESULT result = E_NOTIMPL;
  for (auto& s : SeekingSources()) {
    HRESULT hr = s->SetRate(dRate);
    if (FAILED(result) || FAILED(hr)) result = hr;
  }
  return result;
}
HRESULT CFilterGraph::GetRate(double* pdRate) {
  return CallFirstSeeker([&](IMediaSeeking* s) { return s->GetRate(pdRate); });
}
HRESULT CFilterGraph::GetPreroll(LONGLONG* pllPreroll) {
  return CallFirstSeeker([&](IMediaSeeking* s) { return s->GetPreroll(pllPreroll); });
}

// IMediaPosition: seconds over IMediaSeeking's 100 ns units.
namespace {
constexpr double kUnitsPerSecond = 10000000.0;

// A position in 100 ns units, as `get` answers it, in IMediaPosition's seconds.
template <class Get>
HRESULT InSeconds(REFTIME* seconds, Get get) {
  if (!seconds) return E_POINTER;
  LONGLONG units = 0;
  // `units` starts at 0, so a failing call that leaves it alone yields 0.0 seconds along with its
  // error. An answer of 25,000,000 gives 2.5.
  HRESULT hr = get(&units);
  *seconds = double(units) / kUnitsPerSecond;
  return hr;
}
}  // namespace

HRESULT CFilterGraph::get_Duration(REFTIME* plength) {
  return InSeconds(plength, [this](LONGLONG* units) { return GetDuration(units); });
}
HRESULT CFilterGraph::put_CurrentPosition(REFTIME llTime) {
  // The cast drops any fraction of a unit: 1.5 seconds becomes 15,000,000.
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
  // The current position is passed as null with NoPositioning, so a running graph plays on while
  // its stop time changes.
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
  // The result is ignored on purpose of the zeroed `caps`: without a seeking source it stays 0,
  // and the caller gets OAFALSE with S_OK rather than an error.
  GetCapabilities(&caps);
  *pCanSeekForward = (caps & AM_SEEKING_CanSeekForwards) ? -1 : 0;  // OATRUE / OAFALSE
  return S_OK;
}
HRESULT CFilterGraph::CanSeekBackward(LONG* pCanSeekBackward) {
  if (!pCanSeekBackward) return E_POINTER;
  DWORD caps = 0;
  // As in CanSeekForward, a graph that cannot seek answers 0 and S_OK.
  GetCapabilities(&caps);
  *pCanSeekBackward = (caps & AM_SEEKING_CanSeekBackwards) ? -1 : 0;
  return S_OK;
}
