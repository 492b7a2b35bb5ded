// The filter and pin interfaces, in COM vtable order, with Windows' IIDs: the reference
// clock, media filter, base filter, pin, the pin/media-type/filter enumerators, filter graph
// and graph builder, the event sink filters report to, and the renderer/source flags.
//
// Reference ownership at these boundaries is COM's: out-parameters (`T**`) hand the caller
// one reference it must release; in-parameters are borrowed for the call. PIN_INFO::pFilter
// and FILTER_INFO::pGraph are AddRef'ed and released by the caller.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaType.h"
#include "platform/kernel/WinTypes.h"

class IBaseFilter;
class IEnumFilters;
class IEnumMediaTypes;
class IEnumPins;
class IFilterGraph;
class IPin;
class IReferenceClock;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

struct PIN_INFO {
  IBaseFilter* pFilter;  // AddRef'ed
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // AddRef'ed; null when the filter is in no graph
};

typedef HANDLE HEVENT;      // an event to set (IReferenceClock::AdviseTime)
typedef HANDLE HSEMAPHORE;  // a semaphore to release (IReferenceClock::AdvisePeriodic)

constexpr IID IID_IReferenceClock = MakeGuid("56A86897-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IMediaFilter = MakeGuid("56A86899-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IBaseFilter = MakeGuid("56A86895-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IPin = MakeGuid("56A86891-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IEnumPins = MakeGuid("56A86892-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IEnumMediaTypes = MakeGuid("89C31040-846B-11CE-97D3-00AA0055595A");
constexpr IID IID_IEnumFilters = MakeGuid("56A86893-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IFilterGraph = MakeGuid("56A8689F-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IGraphBuilder = MakeGuid("56A868A9-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IMediaEventSink = MakeGuid("56A868A2-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IAMFilterMiscFlags = MakeGuid("2DD74950-A890-11D1-ABE8-00A0C905F375");

// A clock in 100 ns units that never runs backwards. Advise requests signal an event once at
// baseTime + streamTime, or release a semaphore every period from startTime on.
class IReferenceClock : public IUnknown {
 public:
  virtual HRESULT GetTime(REFERENCE_TIME* pTime) = 0;
  virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                             DWORD_PTR* pdwAdviseCookie) = 0;
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                 DWORD_PTR* pdwAdviseCookie) = 0;
  virtual HRESULT Unadvise(DWORD_PTR dwAdviseCookie) = 0;
};

// State changes of one filter. Run's tStart is the reference-clock time that stream time 0
// corresponds to. GetState answers VFW_S_STATE_INTERMEDIATE while a transition is pending.
class IMediaFilter : public IPersist {
 public:
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME tStart) = 0;
  virtual HRESULT GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* pClock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** pClock) = 0;
};

class IBaseFilter : public IMediaFilter {
 public:
  virtual HRESULT EnumPins(IEnumPins** ppEnum) = 0;
  virtual HRESULT FindPin(LPCWSTR Id, IPin** ppPin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* pInfo) = 0;
  // The graph calls it when the filter is added (graph, name) and removed (null, null); the
  // filter does not AddRef the graph (the graph holds the filter).
  virtual HRESULT JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* pVendorInfo) = 0;
};

class IPin : public IUnknown {
 public:
  // Called on an output pin: negotiate a type with pReceivePin (pmt may be partial or null)
  // and connect.
  virtual HRESULT Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
  // Called on an input pin by the connecting output pin, with a complete type.
  virtual HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pPin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* pInfo) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* pPinDir) = 0;
  virtual HRESULT QueryId(LPWSTR* Id) = 0;  // CoTaskMemAlloc'd, freed by the caller
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) = 0;
  virtual HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};

class IEnumPins : public IUnknown {
 public:
  // S_OK when cPins pins were fetched, S_FALSE when fewer; VFW_E_ENUM_OUT_OF_SYNC when the
  // filter's pins changed since the enumerator was made (Reset resynchronises).
  virtual HRESULT Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cPins) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** ppEnum) = 0;
};

class IEnumMediaTypes : public IUnknown {
 public:
  // Each fetched type is CreateMediaType'd; the caller frees it with DeleteMediaType.
  virtual HRESULT Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cMediaTypes) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** ppEnum) = 0;
};

class IEnumFilters : public IUnknown {
 public:
  virtual HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
  virtual HRESULT Skip(ULONG cFilters) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** ppEnum) = 0;
};

class IFilterGraph : public IUnknown {
 public:
  // Adds under pName (a unique name is made when pName is null; VFW_S_DUPLICATE_NAME when a
  // taken name had to be changed). The graph holds a reference to every filter it contains.
  virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* pFilter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** ppEnum) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
  // Connects output pin ppinOut to input pin ppinIn, with pmt or by negotiation when null.
  virtual HRESULT ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT Reconnect(IPin* ppin) = 0;
  virtual HRESULT Disconnect(IPin* ppin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

// Intelligent connect (Connect, Render, RenderFile, AddSourceFilter) answers E_NOTIMPL here:
// graphs are built with ConnectDirect only.
class IGraphBuilder : public IFilterGraph {
 public:
  virtual HRESULT Connect(IPin* ppinOut, IPin* ppinIn) = 0;
  virtual HRESULT Render(IPin* ppinOut) = 0;
  virtual HRESULT RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) = 0;
  virtual HRESULT SetLogFile(DWORD_PTR hFile) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;
};

// Offered by the graph manager to its filters (QueryInterface on the IFilterGraph they were
// joined to): events a filter raises (EC_COMPLETE, EC_ERRORABORT, ...). Callable from any
// thread, never blocks on the graph's state lock.
class IMediaEventSink : public IUnknown {
 public:
  virtual HRESULT Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};

#define AM_FILTER_MISC_FLAGS_IS_RENDERER 0x00000001
#define AM_FILTER_MISC_FLAGS_IS_SOURCE 0x00000002

// Lets a filter say that it is a renderer (it reports EC_COMPLETE and the graph waits for
// it) or a source.
class IAMFilterMiscFlags : public IUnknown {
 public:
  virtual ULONG GetMiscFlags() = 0;
};

ORX_DECLARE_IID(IReferenceClock, IID_IReferenceClock);
ORX_DECLARE_IID(IMediaFilter, IID_IMediaFilter);
ORX_DECLARE_IID(IBaseFilter, IID_IBaseFilter);
ORX_DECLARE_IID(IPin, IID_IPin);
ORX_DECLARE_IID(IEnumPins, IID_IEnumPins);
ORX_DECLARE_IID(IEnumMediaTypes, IID_IEnumMediaTypes);
ORX_DECLARE_IID(IEnumFilters, IID_IEnumFilters);
ORX_DECLARE_IID(IFilterGraph, IID_IFilterGraph);
ORX_DECLARE_IID(IGraphBuilder, IID_IGraphBuilder);
ORX_DECLARE_IID(IMediaEventSink, IID_IMediaEventSink);
ORX_DECLARE_IID(IAMFilterMiscFlags, IID_IAMFilterMiscFlags);
