// CFilterGraph: the filter graph manager (CLSID_FilterGraph).
//
// Filters are kept under unique names (a taken name gets " 0001", " 0002", ... appended and
// AddFilter answers VFW_S_DUPLICATE_NAME); the graph holds a reference to each. Pins are
// joined only with ConnectDirect (with a media type or by negotiation); intelligent
// connection (Connect, Render, RenderFile, AddSourceFilter) answers E_NOTIMPL.
//
// State changes go to the filters downstream first (a filter changes state before every
// filter upstream of it), so that a filter that stops decommits its allocators while its
// upstream producers are still running, and they are released rather than blocked. Run
// picks the stream start: the clock's time plus 10 ms on a start, moved on by the time spent
// paused on a resume. Without a clock chosen by the application, the system clock is used.
// A failing Pause or Run stops every filter again and answers the error.
//
// Seeking (IMediaSeeking, IMediaPosition) goes to the seeking sources: the filters that
// answer IMediaSeeking and have no filter upstream that answers it. A seek while running
// pauses the graph, repositions the sources (which flush downstream and restart their
// threads), starts a new run (EC_COMPLETE counting begins again) and runs again from stream
// time 0. IVideoWindow calls are passed to the first filter that offers IVideoWindow
// (E_NOINTERFACE when none does).
//
// Diagnostics: a refused ConnectDirect (warning) and a filter failing a state change (error)
// are written into the diagnostics channel naming the filters, pins and HRESULT; the event
// queue writes the one EC_ERRORABORT of a run (GraphEvents.h).
//
// The class is written in four files: FilterGraph.cpp (filters, connections and state
// changes), FilterGraphSeeking.cpp (IMediaSeeking, IMediaPosition), FilterGraphForwarding.cpp
// (events and IVideoWindow, passed on), FilterGraphPins.cpp (walking pins and connections).
//
// Locks: `lock_` (the graph lock) serialises every call that edits the graph or changes its
// state; it is held while filters change state, so it comes before every filter's lock in
// the lock order (platform/README.md). The event queue has its own lock (GraphEvents) and
// filters' events (IMediaEventSink::Notify, any thread) never take `lock_`, so a filter can
// raise events while the graph waits for it to stop.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/ComBase.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/GraphEvents.h"
#include "platform/dshow/VideoInterfaces.h"

class CFilterGraph final : public CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaSeeking,
                           public IMediaPosition,
                           public IMediaEventEx,
                           public IMediaEventSink,
                           public IMediaFilter,
                           public IVideoWindow {
 public:
  CFilterGraph();
  ~CFilterGraph() override;

  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IDispatch (automation is not offered)
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  HRESULT RemoveFilter(IBaseFilter* pFilter) override;
  HRESULT EnumFilters(IEnumFilters** ppEnum) override;
  HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
  HRESULT Reconnect(IPin* ppin) override;
  HRESULT Disconnect(IPin* ppin) override;
  HRESULT SetDefaultSyncSource() override;
  // IGraphBuilder
  HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
  HRESULT Render(IPin* ppinOut) override;
  HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
  HRESULT SetLogFile(DWORD_PTR hFile) override;
  HRESULT Abort() override;
  HRESULT ShouldOperationContinue() override;

  // IMediaControl (Stop and Pause also serve IMediaFilter)
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG msTimeout, OAFilterState* pfs) override;
  HRESULT RenderFile(BSTR strFilename) override;
  HRESULT AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
  HRESULT get_FilterCollection(IDispatch** ppUnk) override;
  HRESULT get_RegFilterCollection(IDispatch** ppUnk) override;
  HRESULT StopWhenReady() override;

  // IMediaFilter
  HRESULT GetClassID(CLSID* pClassID) override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  HRESULT SetSyncSource(IReferenceClock* pClock) override;
  HRESULT GetSyncSource(IReferenceClock** pClock) override;

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

  // IMediaPosition
  HRESULT get_Duration(REFTIME* plength) override;
  HRESULT put_CurrentPosition(REFTIME llTime) override;
  HRESULT get_CurrentPosition(REFTIME* pllTime) override;
  HRESULT get_StopTime(REFTIME* pllTime) override;
  HRESULT put_StopTime(REFTIME llTime) override;
  HRESULT get_PrerollTime(REFTIME* pllTime) override;
  HRESULT put_PrerollTime(REFTIME llTime) override;
  HRESULT put_Rate(double dRate) override;
  HRESULT get_Rate(double* pdRate) override;
  HRESULT CanSeekForward(LONG* pCanSeekForward) override;
  HRESULT CanSeekBackward(LONG* pCanSeekBackward) override;

  // IMediaEvent / IMediaEventEx
  HRESULT GetEventHandle(OAEVENT* hEvent) override;
  HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
  HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
  HRESULT CancelDefaultHandling(LONG lEvCode) override;
  HRESULT RestoreDefaultHandling(LONG lEvCode) override;
  HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
  HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
  HRESULT SetNotifyFlags(LONG lNoNotifyFlags) override;
  HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) override;

  // IMediaEventSink
  HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

  // IVideoWindow (forwarded)
  HRESULT put_Caption(BSTR v) override;
  HRESULT get_Caption(BSTR* v) override;
  HRESULT put_WindowStyle(LONG v) override;
  HRESULT get_WindowStyle(LONG* v) override;
  HRESULT put_WindowStyleEx(LONG v) override;
  HRESULT get_WindowStyleEx(LONG* v) override;
  HRESULT put_AutoShow(LONG v) override;
  HRESULT get_AutoShow(LONG* v) override;
  HRESULT put_WindowState(LONG v) override;
  HRESULT get_WindowState(LONG* v) override;
  HRESULT put_BackgroundPalette(LONG v) override;
  HRESULT get_BackgroundPalette(LONG* v) override;
  HRESULT put_Visible(LONG v) override;
  HRESULT get_Visible(LONG* v) override;
  HRESULT put_Left(LONG v) override;
  HRESULT get_Left(LONG* v) override;
  HRESULT put_Width(LONG v) override;
  HRESULT get_Width(LONG* v) override;
  HRESULT put_Top(LONG v) override;
  HRESULT get_Top(LONG* v) override;
  HRESULT put_Height(LONG v) override;
  HRESULT get_Height(LONG* v) override;
  HRESULT put_Owner(OAHWND v) override;
  HRESULT get_Owner(OAHWND* v) override;
  HRESULT put_MessageDrain(OAHWND v) override;
  HRESULT get_MessageDrain(OAHWND* v) override;
  HRESULT get_BorderColor(LONG* v) override;
  HRESULT put_BorderColor(LONG v) override;
  HRESULT get_FullScreenMode(LONG* v) override;
  HRESULT put_FullScreenMode(LONG v) override;
  HRESULT SetWindowForeground(LONG v) override;
  HRESULT NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
  HRESULT SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
  HRESULT GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
  HRESULT GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override;
  HRESULT GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override;
  HRESULT GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
  HRESULT HideCursor(LONG v) override;
  HRESULT IsCursorHidden(LONG* v) override;

 private:
  struct Entry {
    ComPtr<IBaseFilter> filter;  // the graph's own reference
    std::u16string name;
  };

  // Every helper below runs under lock_ (the graph lock).
  int IndexOf(IBaseFilter* filter);
  bool NameTaken(const std::u16string& name);
  // `filter "name"` of a filter of the graph, for diagnostics lines.
  std::string DiagNameOf(IBaseFilter* filter);
  // The graph's filters, each after every filter downstream of it. The pointers are
  // borrowed from filters_: valid while lock_ is held and no filter is removed.
  std::vector<IBaseFilter*> DownstreamFirst();
  std::vector<ComPtr<IMediaSeeking>> SeekingSources();
  std::set<LONG_PTR> Renderers();
  // Changes every filter's state, downstream first; a filter that fails is named in the
  // diagnostics and (Pause, Run) every filter is stopped again.
  HRESULT PauseLocked();
  // Runs from stream start `tStart`, or (null) from the clock's time plus the run delay,
  // moved on by the time spent paused.
  HRESULT RunLocked(const REFERENCE_TIME* tStart = nullptr);
  HRESULT StopLocked();
  void ReportStateChangeFailure(IBaseFilter* filter, const char* call, HRESULT hr);
  HRESULT EnsureClock();
  REFERENCE_TIME ClockNow();

  // Take lock_ themselves.
  // Calls `call` with the first seeking source under the graph lock; E_NOTIMPL when the
  // graph has none. The source is borrowed for the call.
  HRESULT CallFirstSeeker(const std::function<HRESULT(IMediaSeeking*)>& call);
  ComPtr<IVideoWindow> VideoWindow();

  CCritSec lock_;                       // the graph lock; first in the cross-layer lock order
  std::vector<Entry> filters_;          // guarded by lock_
  FILTER_STATE state_ = State_Stopped;  // guarded by lock_
  ComPtr<IReferenceClock> clock_;       // guarded by lock_
  bool clockChosen_ = false;            // guarded by lock_; SetSyncSource was called (null: unclocked)
  REFERENCE_TIME tStart_ = 0;           // guarded by lock_; clock time of stream time 0 in this run
  REFERENCE_TIME pausedAt_ = 0;         // guarded by lock_; stream time when paused (0 before a run)
  GraphEvents events_;                  // its own lock (never held while taking lock_)
};
