// CFilterGraph, forwarding: IMediaEvent(Ex) and IMediaEventSink over the graph's event queue,
// IVideoWindow to the first filter that offers it.
#include "platform/dshow/FilterGraph.h"

// The handle travels as an integer because OAEVENT is an automation-friendly type, so the caller
// has to cast it back to a HANDLE before waiting on it.
HRESULT CFilterGraph::GetEventHandle(OAEVENT* hEvent) {
  if (!hEvent) return E_POINTER;
  *hEvent = reinterpret_cast<OAEVENT>(events_.Handle());
  return S_OK;
}
// The wait of up to msTimeout happens without lock_, so other threads can still run, pause or stop
// the graph meanwhile. The pointers go to the queue as they are.
HRESULT CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) {
  return events_.GetEvent(lEventCode, lParam1, lParam2, msTimeout);
}
// Blocks without lock_ as well. If the graph lock were held here, a Stop or a seek from another
// thread could not get in until the wait ended.
HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode) {
  return events_.WaitForCompletion(msTimeout, pEvCode);
}
HRESULT CFilterGraph::CancelDefaultHandling(LONG lEvCode) { return events_.CancelDefaultHandling(lEvCode); }
HRESULT CFilterGraph::RestoreDefaultHandling(LONG lEvCode) { return events_.RestoreDefaultHandling(lEvCode); }
HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
  return S_OK;  // no event of this runtime carries allocated parameters
}
// OAHWND is the integer form of a window handle, so it is cast back to HWND for the queue. The
// message number and instance data pass through unchanged.
HRESULT CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) {
  return events_.SetNotifyWindow(reinterpret_cast<HWND>(hwnd), lMsg, lInstanceData);
}
HRESULT CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags) { return events_.SetNotifyFlags(lNoNotifyFlags); }
// The queue hands back its flags as a plain value, so a null pointer is the one failure this call
// can report.
HRESULT CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags) {
  if (!lplNoNotifyFlags) return E_POINTER;
  *lplNoNotifyFlags = events_.NotifyFlags();
  return S_OK;
}
// Do not take lock_ here: a filter's thread may be raising an event while the graph holds that
// lock and waits for the same thread to finish. The answer is S_OK whatever the queue does with
// the event, so a filter learns nothing from it.
HRESULT CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  events_.Notify(EventCode, EventParam1, EventParam2);
  return S_OK;
}

// ---- IVideoWindow, forwarded ----

ComPtr<IVideoWindow> CFilterGraph::VideoWindow() {
  // The lock covers the scan of filters_ and is released on return, before the caller uses the
  // window. The returned ComPtr keeps its own reference, so the object stays alive even if its
  // filter is removed in between.
  CAutoLock hold(&lock_);
  // The order of filters_ decides. If the second and the fourth filter both offer a window, the
  // second receives every call and the fourth is not asked.
  for (const Entry& e : filters_) {
    ComPtr<IVideoWindow> window;
    // A query that reports success but leaves the pointer null counts as no window, and the scan
    // goes on.
    if (SUCCEEDED(e.filter->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(window.GetAddressOf()))) &&
        window)
      return window;
  }
  // Null is what the forwarding macro turns into E_NOINTERFACE.
  return nullptr;
}

// Forms a whole method body: it looks the window up, returns early when there is none, and ends in
// an open `return` that the semicolon at the point of use completes. As it is several statements,
// it cannot stand under an unbraced `if`, and its arguments must not use the name `window`. The
// lookup is repeated on each call, so filters added or removed since the last one are taken into
// account. The forwarded call itself runs without lock_.
#define ORX_FORWARD_VIDEO_WINDOW(call)         \
  ComPtr<IVideoWindow> window = VideoWindow(); \
  if (!window) return E_NOINTERFACE;           \
  return window->call

// Here and below, the window's own HRESULT becomes the graph's answer, and the local reference is
// released once the call has returned.
HRESULT CFilterGraph::put_Caption(BSTR v) { ORX_FORWARD_VIDEO_WINDOW(put_Caption(v)); }
// The getters do not test or write the output pointer themselves. When no filter offers a window,
// `*v` keeps whatever the caller had in it.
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
// The commas sit inside the call's parentheses, so the preprocessor still sees one macro argument.
HRESULT CFilterGraph::NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) {
  ORX_FORWARD_VIDEO_WINDOW(NotifyOwnerMessage(hwnd, uMsg, wParam, lParam));
}
// All four values reach the window through one lookup, whereas separate put_Left, put_Top,
// put_Width and put_Height calls each search the graph again.
HRESULT CFilterGraph::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  ORX_FORWARD_VIDEO_WINDOW(SetWindowPosition(Left, Top, Width, Height));
}
// With E_NOINTERFACE none of the four outputs is written, so check the result before reading them.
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
