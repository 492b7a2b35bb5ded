/*
 * Connects the runtime's renderer base to a VideoPresenter: an accepted media type becomes the
 * presenter's format, a sample's bytes go to it to be converted and drawn, and the control
 * interfaces mostly read or change its state. IVideoWindow calls also require a connected input
 * pin. State kept in the filter is guarded by m_InterfaceLock, except the atomic rendering mode;
 * calls that merely forward to the presenter rely on its own lock. The rendering mode must be
 * chosen before connecting, since it decides both which control interface is answered and how the
 * picture is placed.
 */
#include "platform/dshow/filters/VideoRenderer.h"

#include <cstring>

#include "platform/com/Com.h"
#include "platform/dshow/VfwErrors.h"

namespace {

// Automation booleans of IVideoWindow.
constexpr LONG kOaTrue = -1;
// Setters compare with this value instead of kOaTrue, so a caller passing 1 also means true;
// getters answer with exactly -1 or 0.
constexpr LONG kOaFalse = 0;

// ShowWindow codes of put_WindowState: hiding, and showing as it was.
constexpr LONG kSwHide = 0;
// Only hidden or shown is remembered, so any non-zero state put in, 3 for example, reads back as
// 5.
constexpr LONG kSwShow = 5;

// Window styles a video window refuses (disabled, minimized, maximized, scroll bars), with
// Win32's values.
constexpr LONG kRefusedStyles = 0x08000000L | 0x20000000L | 0x01000000L | 0x00100000L | 0x00200000L;

// The most streams a mixing renderer takes; only one is offered here.
constexpr DWORD kMaxStreams = 16;

}  // namespace

// The mode and window state start from the in-class defaults: windowed, no owner, auto-show on. A
// new filter therefore has nowhere to draw until an owner is set or the mode is changed.
CVideoRenderer::CVideoRenderer(REFCLSID clsid, IUnknown* outer, HRESULT* phr)
    : CBaseRenderer(clsid, u"Video Renderer", outer, phr) {}

// The casts matter: each interface is a separate base with its own vtable, so the caller must get
// the pointer of the base it asked for. The configuration interfaces are answered in both modes,
// because the mode is chosen through them. A control interface of the other mode falls through to
// the base class.
HRESULT CVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IVMRFilterConfig) return GetInterface(static_cast<IVMRFilterConfig*>(this), ppv);
  if (riid == IID_IVMRFilterConfig9) return GetInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
  if (Windowless()) {
    if (riid == IID_IVMRWindowlessControl) return GetInterface(static_cast<IVMRWindowlessControl*>(this), ppv);
    if (riid == IID_IVMRWindowlessControl9) return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
  } else if (riid == IID_IVideoWindow) {
    return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  }
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// Reads the atomic without the filter lock, so an interface query does not have to wait for it.
bool CVideoRenderer::Windowless() { return renderingMode_ == VMRMode_Windowless; }

HRESULT CVideoRenderer::CheckConnected() { return m_pInputPin->IsConnected() ? S_OK : VFW_E_NOT_CONNECTED; }

// Wants both pointers, unlike GetNativeVideoSize, which takes any subset. The null aspect
// arguments tell the presenter that the ratio is not asked for.
HRESULT CVideoRenderer::NativeSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  return presenter_.GetNativeSize(width, height, nullptr, nullptr);
}

// --- the renderer ---------------------------------------------------------------------

HRESULT CVideoRenderer::CheckMediaType(const CMediaType* pmt) {
  // The parsed result is dropped here and only the verdict counts. SetMediaType runs the same
  // parser again, so both steps judge a type by the same rules.
  VideoFormat format;
  return ParseVideoFormat(*pmt, &format);
}

HRESULT CVideoRenderer::SetMediaType(const CMediaType* pmt) {
  VideoFormat format;
  HRESULT hr = ParseVideoFormat(*pmt, &format);
  // A type that does not parse leaves the presenter's current format untouched.
  if (FAILED(hr)) return hr;
  presenter_.SetFormat(format);
  return S_OK;
}

HRESULT CVideoRenderer::BreakConnect() {
  // Drops the last picture so that a repaint after disconnecting, or in the next connection,
  // cannot show a frame of the old stream.
  presenter_.Clear();
  return S_OK;
}

// Runs for each picture on the streaming thread and takes no filter lock; the presenter's lock is
// enough for the drawing state.
HRESULT CVideoRenderer::DoRenderSample(IMediaSample* pMediaSample) {
  BYTE* data = nullptr;
  HRESULT hr = pMediaSample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const LONG length = pMediaSample->GetActualDataLength();
  // The length is signed. Without this test, -1 would turn into the largest size_t in the cast
  // below and pass the presenter's check for data that is too short.
  if (length < 0) return E_UNEXPECTED;
  return presenter_.Render(data, static_cast<size_t>(length));
}

HRESULT CVideoRenderer::OnStartStreaming() {
  // This has to come before the repaint: in windowed mode the presenter draws only while the
  // window is visible, and auto-show may make it visible just here.
  presenter_.OnStreamingStarts();
  presenter_.Repaint();  // the last picture, or the border colour before the first
  return S_OK;
}

// --- IDispatch ------------------------------------------------------------------------

HRESULT CVideoRenderer::GetTypeInfoCount(UINT* pctinfo) {
  // The count is set to zero even though the call fails, so a caller that ignores the result sees
  // no type information; a null pointer is tolerated.
  if (pctinfo) *pctinfo = 0;
  return E_NOTIMPL;
}
HRESULT CVideoRenderer::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CVideoRenderer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CVideoRenderer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// --- IVideoWindow ---------------------------------------------------------------------

HRESULT CVideoRenderer::put_Caption(BSTR strCaption) {
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  // A null caption is stored as an empty one. The text is copied, so the caller may free its
  // string afterwards.
  caption_ = strCaption ? std::u16string(strCaption) : std::u16string();
  return S_OK;
}

HRESULT CVideoRenderer::get_Caption(BSTR* strCaption) {
  if (!strCaption) return E_POINTER;
  *strCaption = nullptr;
  // The output is already null at this point, so a caller that frees it after any failure below
  // frees nothing.
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  // A BSTR is a plain CoTaskMemAlloc'd UTF-16 string here; the caller frees it.
  const size_t bytes = (caption_.size() + 1) * sizeof(char16_t);
  // The size includes the terminator: a caption of three characters takes (3 + 1) * 2 = 8 bytes,
  // and c_str() supplies that final zero for the copy.
  auto* copy = static_cast<BSTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, caption_.c_str(), bytes);
  *strCaption = copy;
  return S_OK;
}

HRESULT CVideoRenderer::put_WindowStyle(LONG WindowStyle) {
  // One refused bit rejects the whole value and the old style stays. The test precedes the
  // connection check, so such a style gives E_INVALIDARG even on an unconnected filter.
  if (WindowStyle & kRefusedStyles) return E_INVALIDARG;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  presenter_.SetWindowStyle(WindowStyle);
  return S_OK;
}

HRESULT CVideoRenderer::get_WindowStyle(LONG* WindowStyle) {
  if (!WindowStyle) return E_POINTER;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *WindowStyle = presenter_.WindowStyle();
  return S_OK;
}

HRESULT CVideoRenderer::put_WindowStyleEx(LONG WindowStyleEx) {
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  styleEx_ = WindowStyleEx;
  return S_OK;
}

HRESULT CVideoRenderer::get_WindowStyleEx(LONG* WindowStyleEx) {
  if (!WindowStyleEx) return E_POINTER;
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *WindowStyleEx = styleEx_;
  return S_OK;
}

HRESULT CVideoRenderer::put_AutoShow(LONG AutoShow) {
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  // The flag matters when streaming starts, so an application that wants the window to stay hidden
  // clears it before pausing or running.
  presenter_.SetAutoShow(AutoShow != kOaFalse);
  return S_OK;
}

HRESULT CVideoRenderer::get_AutoShow(LONG* AutoShow) {
  if (!AutoShow) return E_POINTER;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *AutoShow = presenter_.AutoShow() ? kOaTrue : kOaFalse;
  return S_OK;
}

HRESULT CVideoRenderer::put_WindowState(LONG WindowState) {
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  // Shares the presenter's visible flag with put_Visible, so a change through either call shows up
  // in both getters.
  presenter_.SetVisible(WindowState != kSwHide);
  return S_OK;
}

HRESULT CVideoRenderer::get_WindowState(LONG* WindowState) {
  if (!WindowState) return E_POINTER;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *WindowState = presenter_.Visible() ? kSwShow : kSwHide;
  return S_OK;
}

HRESULT CVideoRenderer::put_BackgroundPalette(LONG BackgroundPalette) {
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  backgroundPalette_ = BackgroundPalette;
  return S_OK;
}

HRESULT CVideoRenderer::get_BackgroundPalette(LONG* pBackgroundPalette) {
  if (!pBackgroundPalette) return E_POINTER;
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *pBackgroundPalette = backgroundPalette_;
  return S_OK;
}

HRESULT CVideoRenderer::put_Visible(LONG Visible) {
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  presenter_.SetVisible(Visible != kOaFalse);
  return S_OK;
}

HRESULT CVideoRenderer::get_Visible(LONG* pVisible) {
  if (!pVisible) return E_POINTER;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *pVisible = presenter_.Visible() ? kOaTrue : kOaFalse;
  return S_OK;
}

// The four single-coordinate setters read the whole position, replace one value and write it back.
// With a window at (10, 20) of 320x240, Left = 50 gives (50, 20) and still 320x240: the window
// moves and is not stretched. The connection check is made by GetWindowPosition.
HRESULT CVideoRenderer::put_Left(LONG Left) {
  LONG left, top, width, height;
  HRESULT hr = GetWindowPosition(&left, &top, &width, &height);
  return FAILED(hr) ? hr : SetWindowPosition(Left, top, width, height);
}

HRESULT CVideoRenderer::get_Left(LONG* pLeft) {
  if (!pLeft) return E_POINTER;
  // GetWindowPosition refuses null outputs, so the values not asked for need locals to land in.
  LONG top, width, height;
  return GetWindowPosition(pLeft, &top, &width, &height);
}

HRESULT CVideoRenderer::put_Width(LONG Width) {
  LONG left, top, width, height;
  HRESULT hr = GetWindowPosition(&left, &top, &width, &height);
  // The left edge stays and the right edge moves; a negative width is refused by
  // SetWindowPosition.
  return FAILED(hr) ? hr : SetWindowPosition(left, top, Width, height);
}

HRESULT CVideoRenderer::get_Width(LONG* pWidth) {
  if (!pWidth) return E_POINTER;
  LONG left, top, height;
  return GetWindowPosition(&left, &top, pWidth, &height);
}

HRESULT CVideoRenderer::put_Top(LONG Top) {
  LONG left, top, width, height;
  HRESULT hr = GetWindowPosition(&left, &top, &width, &height);
  return FAILED(hr) ? hr : SetWindowPosition(left, Top, width, height);
}

HRESULT CVideoRenderer::get_Top(LONG* pTop) {
  if (!pTop) return E_POINTER;
  LONG left, width, height;
  return GetWindowPosition(&left, pTop, &width, &height);
}

HRESULT CVideoRenderer::put_Height(LONG Height) {
  LONG left, top, width, height;
  HRESULT hr = GetWindowPosition(&left, &top, &width, &height);
  return FAILED(hr) ? hr : SetWindowPosition(left, top, width, Height);
}

HRESULT CVideoRenderer::get_Height(LONG* pHeight) {
  if (!pHeight) return E_POINTER;
  LONG left, top, width;
  return GetWindowPosition(&left, &top, &width, pHeight);
}

HRESULT CVideoRenderer::put_Owner(OAHWND Owner) {
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  // The owner is a WindowSurface carried as an integer; the caller keeps it alive until it
  // sets another owner (or null).
  presenter_.SetOwner(reinterpret_cast<HWND>(Owner));
  // Shows the last picture in the new owner at once; while paused, no further sample may arrive to
  // do it.
  presenter_.Repaint();
  return S_OK;
}

HRESULT CVideoRenderer::get_Owner(OAHWND* Owner) {
  if (!Owner) return E_POINTER;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *Owner = reinterpret_cast<OAHWND>(presenter_.Owner());
  return S_OK;
}

HRESULT CVideoRenderer::put_MessageDrain(OAHWND Drain) {
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  drain_ = Drain;  // kept only: surfaces deliver their input to the UI themselves
  return S_OK;
}

HRESULT CVideoRenderer::get_MessageDrain(OAHWND* Drain) {
  if (!Drain) return E_POINTER;
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *Drain = drain_;
  return S_OK;
}

HRESULT CVideoRenderer::get_BorderColor(LONG* Color) {
  if (!Color) return E_POINTER;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *Color = static_cast<LONG>(presenter_.BorderColor());
  return S_OK;
}

HRESULT CVideoRenderer::put_BorderColor(LONG Color) {
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  presenter_.SetBorderColor(static_cast<COLORREF>(Color));
  return S_OK;
}

HRESULT CVideoRenderer::get_FullScreenMode(LONG* FullScreenMode) {
  if (!FullScreenMode) return E_POINTER;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *FullScreenMode = kOaFalse;
  return S_OK;
}

HRESULT CVideoRenderer::put_FullScreenMode(LONG FullScreenMode) {
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  // Switching full screen off succeeds because it is never on, which matches what
  // get_FullScreenMode reports.
  return FullScreenMode == kOaFalse ? S_OK : E_NOTIMPL;  // full screen belongs to the UI here
}

// The focus argument is ignored; only the connection precondition is kept.
HRESULT CVideoRenderer::SetWindowForeground(LONG) { return CheckConnected(); }

HRESULT CVideoRenderer::NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) {
  return CheckConnected();  // the surface has no window messages to react to
}

HRESULT CVideoRenderer::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  // Zero sizes are allowed, negative ones are not, so the rectangle built below is not meant to be
  // inverted.
  if (Width < 0 || Height < 0) return E_INVALIDARG;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  // Position and size become edges: (10, 20) with 320x240 is stored as left 10, top 20, right 330,
  // bottom 260.
  presenter_.SetWindowRect(RECT{Left, Top, Left + Width, Top + Height});
  return S_OK;
}

HRESULT CVideoRenderer::GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  if (!pLeft || !pTop || !pWidth || !pHeight) return E_POINTER;
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  // The rectangle is fetched in one call, so the four values belong to the same placement even if
  // another thread moves the window. Sizes are edge differences, for example 330 - 10 = 320.
  const RECT r = presenter_.WindowRect();
  *pLeft = r.left;
  *pTop = r.top;
  *pWidth = r.right - r.left;
  *pHeight = r.bottom - r.top;
  return S_OK;
}

HRESULT CVideoRenderer::GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) {
  return NativeSize(pWidth, pHeight);  // any scale is drawn equally well
}

// Equal to the minimum, so the native size is the one recommendation; it fails until the presenter
// knows a format.
HRESULT CVideoRenderer::GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) { return NativeSize(pWidth, pHeight); }

HRESULT CVideoRenderer::GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  return GetWindowPosition(pLeft, pTop, pWidth, pHeight);  // never minimized or maximized
}

HRESULT CVideoRenderer::HideCursor(LONG hide) {
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  // Any non-zero value counts as hidden, and IsCursorHidden then answers -1.
  cursorHidden_ = hide != kOaFalse;
  return S_OK;
}

HRESULT CVideoRenderer::IsCursorHidden(LONG* CursorHidden) {
  if (!CursorHidden) return E_POINTER;
  CAutoLock hold(&m_InterfaceLock);
  HRESULT hr = CheckConnected();
  if (FAILED(hr)) return hr;
  *CursorHidden = cursorHidden_ ? kOaTrue : kOaFalse;
  return S_OK;
}

// --- IVMRFilterConfig(9) --------------------------------------------------------------

HRESULT CVideoRenderer::SetImageCompositor(IVMRImageCompositor*) { return E_NOTIMPL; }
// The two configuration interfaces use different compositor types, so this method needs an
// overload for each.
HRESULT CVideoRenderer::SetImageCompositor(IVMRImageCompositor9*) { return E_NOTIMPL; }

HRESULT CVideoRenderer::SetNumberOfStreams(DWORD dwMaxStreams) {
  // The order of the tests decides the error: 0 and 17 are invalid in any state, a valid count on
  // a connected pin is a wrong state, and 2 on an unconnected pin is not implemented.
  if (dwMaxStreams == 0 || dwMaxStreams > kMaxStreams) return E_INVALIDARG;
  CAutoLock hold(&m_InterfaceLock);
  if (m_pInputPin->IsConnected()) return VFW_E_WRONG_STATE;
  return dwMaxStreams == 1 ? S_OK : E_NOTIMPL;  // mixing several streams is not offered
}

HRESULT CVideoRenderer::GetNumberOfStreams(DWORD* pdwMaxStreams) {
  if (!pdwMaxStreams) return E_POINTER;
  *pdwMaxStreams = 1;
  return S_OK;
}

HRESULT CVideoRenderer::SetRenderingPrefs(DWORD dwRenderFlags) {
  CAutoLock hold(&m_InterfaceLock);
  renderingPrefs_ = dwRenderFlags;  // hints for a display driver; drawing here has none
  return S_OK;
}

HRESULT CVideoRenderer::GetRenderingPrefs(DWORD* pdwRenderFlags) {
  if (!pdwRenderFlags) return E_POINTER;
  CAutoLock hold(&m_InterfaceLock);
  *pdwRenderFlags = renderingPrefs_;
  return S_OK;
}

HRESULT CVideoRenderer::SetRenderingMode(DWORD Mode) {
  // Renderless is a known mode that is not offered, so it gets a different error from a value that
  // is no mode at all.
  if (Mode == VMRMode_Renderless) return E_NOTIMPL;
  if (Mode != VMRMode_Windowed && Mode != VMRMode_Windowless) return E_INVALIDARG;
  CAutoLock hold(&m_InterfaceLock);
  if (m_pInputPin->IsConnected()) return VFW_E_WRONG_STATE;
  renderingMode_ = Mode;
  // The filter and the presenter each hold the mode; both are changed under one hold of the filter
  // lock so that concurrent calls cannot leave them disagreeing.
  presenter_.SetMode(Mode == VMRMode_Windowless ? VideoPresenter::Mode::Windowless : VideoPresenter::Mode::Windowed);
  return S_OK;
}

HRESULT CVideoRenderer::GetRenderingMode(DWORD* pMode) {
  if (!pMode) return E_POINTER;
  *pMode = renderingMode_;
  return S_OK;
}

// --- IVMRWindowlessControl(9) ---------------------------------------------------------

HRESULT CVideoRenderer::GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) {
  // Any subset of the outputs may be null, but a call that asks for nothing is an error.
  if (!lpWidth && !lpHeight && !lpARWidth && !lpARHeight) return E_POINTER;
  return presenter_.GetNativeSize(lpWidth, lpHeight, lpARWidth, lpARHeight);
}

HRESULT CVideoRenderer::GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) { return NativeSize(lpWidth, lpHeight); }

HRESULT CVideoRenderer::GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) { return NativeSize(lpWidth, lpHeight); }

HRESULT CVideoRenderer::SetVideoPosition(const LPRECT lpSRCRect, const LPRECT lpDSTRect) {
  // No connection is required here, unlike in the IVideoWindow calls, so an application may place
  // the picture while it sets up the graph.
  return presenter_.SetVideoPosition(lpSRCRect, lpDSTRect);
}

HRESULT CVideoRenderer::GetVideoPosition(LPRECT lpSRCRect, LPRECT lpDSTRect) {
  return presenter_.GetVideoPosition(lpSRCRect, lpDSTRect);
}

HRESULT CVideoRenderer::GetAspectRatioMode(DWORD* lpAspectRatioMode) {
  if (!lpAspectRatioMode) return E_POINTER;
  *lpAspectRatioMode = presenter_.AspectRatioMode();
  return S_OK;
}

HRESULT CVideoRenderer::SetAspectRatioMode(DWORD AspectRatioMode) {
  return presenter_.SetAspectRatioMode(AspectRatioMode);
}

HRESULT CVideoRenderer::SetVideoClippingWindow(HWND hwnd) {
  // The caller keeps the surface alive until it sets another clipping window (or null).
  presenter_.SetClippingWindow(hwnd);
  // Fills the new window at once, with the border colour if no picture has arrived yet.
  presenter_.Repaint();
  return S_OK;
}

HRESULT CVideoRenderer::RepaintVideo(HWND hwnd, HDC) {
  // The handle is only tested for null and not compared with the clipping window.
  if (!hwnd) return E_POINTER;
  presenter_.Repaint();  // into the clipping window, the only surface drawn into
  return S_OK;
}

// Nothing here depends on the display mode, so there is nothing to rebuild.
HRESULT CVideoRenderer::DisplayModeChanged() { return S_OK; }

HRESULT CVideoRenderer::GetCurrentImage(BYTE** lpDib) { return presenter_.GetCurrentImage(lpDib); }

HRESULT CVideoRenderer::SetBorderColor(COLORREF Clr) {
  // Stored in the same place as the colour of put_BorderColor, but without the need for a
  // connection.
  presenter_.SetBorderColor(Clr);
  return S_OK;
}

HRESULT CVideoRenderer::GetBorderColor(COLORREF* lpClr) {
  if (!lpClr) return E_POINTER;
  *lpClr = presenter_.BorderColor();
  return S_OK;
}

HRESULT CVideoRenderer::SetColorKey(COLORREF Clr) {
  CAutoLock hold(&m_InterfaceLock);
  colorKey_ = Clr;  // no overlay surface here: the key is kept, never drawn
  return S_OK;
}

HRESULT CVideoRenderer::GetColorKey(COLORREF* lpClr) {
  if (!lpClr) return E_POINTER;
  CAutoLock hold(&m_InterfaceLock);
  *lpClr = colorKey_;
  return S_OK;
}
