// The graph manager's application interfaces, in COM vtable order, with Windows' IIDs:
// IMediaControl, IMediaEvent/IMediaEventEx, IMediaPosition (all on IDispatch) and
// IMediaSeeking.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/Dispatch.h"
#include "platform/kernel/WinTypes.h"

// These identifiers differ in few digits (B1, B6, C0 and B2 in the first group), so a slip is easy
// to miss.
constexpr IID IID_IMediaControl = MakeGuid("56A868B1-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IMediaEvent = MakeGuid("56A868B6-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IMediaEventEx = MakeGuid("56A868C0-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IMediaPosition = MakeGuid("56A868B2-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IMediaSeeking = MakeGuid("36B73880-C2C8-11CF-8B46-00805F6CEF60");

// Method order is a binary contract: IUnknown takes slots 0 to 2 and IDispatch 3 to 6, so Run sits
// at slot 7. Inserting or moving a method breaks callers built against the old order.
class IMediaControl : public IDispatch {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // State changes can finish asynchronously; the timeout, in milliseconds, bounds the wait for a
  // pending one.
  virtual HRESULT GetState(LONG msTimeout, OAFilterState* pfs) = 0;
  virtual HRESULT RenderFile(BSTR strFilename) = 0;
  // As with other COM out parameters, the caller releases the returned interface.
  virtual HRESULT AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) = 0;
  virtual HRESULT get_FilterCollection(IDispatch** ppUnk) = 0;
  virtual HRESULT get_RegFilterCollection(IDispatch** ppUnk) = 0;
  virtual HRESULT StopWhenReady() = 0;
};

class IMediaEvent : public IDispatch {
 public:
  // A manual-reset event that is signalled while the queue holds an event (*hEvent is a
  // HANDLE; the graph owns it: do not close it).
  virtual HRESULT GetEventHandle(OAEVENT* hEvent) = 0;
  // E_ABORT when no event arrived within msTimeout (INFINITE waits). Free the parameters
  // with FreeEventParams.
  virtual HRESULT GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;
  // Takes events off the same queue as GetEvent while it waits, so a second reader of the queue
  // would compete with it.
  virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* pEvCode) = 0;
  virtual HRESULT CancelDefaultHandling(LONG lEvCode) = 0;
  virtual HRESULT RestoreDefaultHandling(LONG lEvCode) = 0;
  // Pass the code and both parameters just as GetEvent returned them: the code decides whether
  // they hold something to free.
  virtual HRESULT FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};

// SetNotifyFlags: no window messages are posted while set.
#define AM_MEDIAEVENT_NONOTIFY 0x01

// Extends IMediaEvent, so its own methods follow the inherited ones and a pointer to it also
// serves as an IMediaEvent.
class IMediaEventEx : public IMediaEvent {
 public:
  // Posts (lMsg, 0, lInstanceData) to the window (an HWND, a WindowSurface*, carried as an
  // integer) whenever an event is queued; a null window stops the notifications.
  virtual HRESULT SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
  virtual HRESULT SetNotifyFlags(LONG lNoNotifyFlags) = 0;
  virtual HRESULT GetNotifyFlags(LONG* lplNoNotifyFlags) = 0;
};

// Times here are seconds in a double, unlike the LONGLONG values of IMediaSeeking: 1.5 here is
// 15,000,000 there when its format is 100 ns media time.
class IMediaPosition : public IDispatch {
 public:
  virtual HRESULT get_Duration(REFTIME* plength) = 0;
  virtual HRESULT put_CurrentPosition(REFTIME llTime) = 0;
  virtual HRESULT get_CurrentPosition(REFTIME* pllTime) = 0;
  virtual HRESULT get_StopTime(REFTIME* pllTime) = 0;
  virtual HRESULT put_StopTime(REFTIME llTime) = 0;
  virtual HRESULT get_PrerollTime(REFTIME* pllTime) = 0;
  virtual HRESULT put_PrerollTime(REFTIME llTime) = 0;
  virtual HRESULT put_Rate(double dRate) = 0;
  virtual HRESULT get_Rate(double* pdRate) = 0;
  // Automation booleans use -1 for true, so test the result against zero rather than comparing it
  // with 1.
  virtual HRESULT CanSeekForward(LONG* pCanSeekForward) = 0;
  virtual HRESULT CanSeekBackward(LONG* pCanSeekBackward) = 0;
};

// IMediaSeeking capabilities.
enum AM_SEEKING_SEEKING_CAPABILITIES {
  // Single bits that combine: 0x7 means absolute, forward and backward seeking together.
  AM_SEEKING_CanSeekAbsolute = 0x1,
  AM_SEEKING_CanSeekForwards = 0x2,
  AM_SEEKING_CanSeekBackwards = 0x4,
  AM_SEEKING_CanGetCurrentPos = 0x8,
  AM_SEEKING_CanGetStopPos = 0x10,
  AM_SEEKING_CanGetDuration = 0x20,
  AM_SEEKING_CanPlayBackwards = 0x40,
  AM_SEEKING_CanDoSegments = 0x80,
  AM_SEEKING_Source = 0x100
};

// IMediaSeeking::SetPositions flags.
enum AM_SEEKING_SEEKING_FLAGS {
  AM_SEEKING_NoPositioning = 0x0,
  AM_SEEKING_AbsolutePositioning = 0x1,
  AM_SEEKING_RelativePositioning = 0x2,
  AM_SEEKING_IncrementalPositioning = 0x3,
  // The low two bits are one field, not separate flags: incremental (0x3) isn't absolute plus
  // relative. Mask before comparing; 0x5 & 0x3 gives 0x1, absolute positioning, with 0x4 left over
  // as the key frame flag.
  AM_SEEKING_PositioningBitsMask = 0x3,
  AM_SEEKING_SeekToKeyFrame = 0x4,
  AM_SEEKING_ReturnTime = 0x8,
  AM_SEEKING_Segment = 0x10,
  AM_SEEKING_NoFlush = 0x20
};

// Derives from IUnknown directly, so its methods start at slot 3. Positions and durations are
// counted in the current time format, so a value read before SetTimeFormat may mean something else
// after it.
class IMediaSeeking : public IUnknown {
 public:
  virtual HRESULT GetCapabilities(DWORD* pCapabilities) = 0;
  // The argument goes both ways: the caller sets the bits it asks about and gets back those that
  // are supported.
  virtual HRESULT CheckCapabilities(DWORD* pCapabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* pFormat) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* pFormat) = 0;
  virtual HRESULT GetTimeFormat(GUID* pFormat) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* pFormat) = 0;
  virtual HRESULT SetTimeFormat(const GUID* pFormat) = 0;
  virtual HRESULT GetDuration(LONGLONG* pDuration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* pStop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* pCurrent) = 0;
  virtual HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                    const GUID* pSourceFormat) = 0;
  // Each position has its own flags, so one call can move the current position and leave the stop
  // position alone with AM_SEEKING_NoPositioning. The pointers are not const because
  // AM_SEEKING_ReturnTime writes the resulting time back through them.
  virtual HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) = 0;
  virtual HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
  // A factor of normal speed: at 2.0, ten seconds of media play in five.
  virtual HRESULT SetRate(double dRate) = 0;
  virtual HRESULT GetRate(double* pdRate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* pllPreroll) = 0;
};

ORX_DECLARE_IID(IMediaControl, IID_IMediaControl);
ORX_DECLARE_IID(IMediaEvent, IID_IMediaEvent);
ORX_DECLARE_IID(IMediaEventEx, IID_IMediaEventEx);
ORX_DECLARE_IID(IMediaPosition, IID_IMediaPosition);
ORX_DECLARE_IID(IMediaSeeking, IID_IMediaSeeking);
