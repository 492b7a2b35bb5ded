// The video renderers (CLSID_VideoMixingRenderer and CLSID_VideoRendererDefault): one
// input pin taking YV12, I420 or RGB32 pictures (VideoFormat.h), shown on the reference
// clock by the runtime's renderer base and drawn through a VideoPresenter into the UI's
// window surfaces.
//
// Both class ids create this filter; they differ only in the class id they report.
//
// Rendering modes. The filter starts windowed: it answers IVideoWindow, and the picture is
// drawn into a rectangle of the owner window's surface (put_Owner, SetWindowPosition,
// put_Visible). IVMRFilterConfig(9)::SetRenderingMode(VMRMode_Windowless), allowed only
// while the input pin is unconnected, switches it to windowless: it then answers
// IVMRWindowlessControl(9) instead of IVideoWindow, and draws into the clipping window's
// surface at the destination rectangle (SetVideoClippingWindow, SetVideoPosition). The
// graph manager hands IVideoWindow calls to the first filter that answers it, so a
// windowless renderer is skipped. Renderless mode and the mixing of several streams are not
// offered.
//
// As on Windows, IVideoWindow calls need a connected input pin (VFW_E_NOT_CONNECTED), since
// the video window exists for a connected video stream.
//
// Locking: the mode and the IVideoWindow state kept here (caption, styles, drain, cursor)
// are under the filter lock; the drawing state lives in the presenter under its own lock,
// which the streaming thread takes alone (never the filter lock).
#pragma once

#include <atomic>
#include <string>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/VideoInterfaces.h"
#include "platform/dshow/filters/VideoPresenter.h"

class CVideoRenderer final : public CBaseRenderer,
                             public IVideoWindow,
                             public IVMRFilterConfig,
                             public IVMRFilterConfig9,
                             public IVMRWindowlessControl,
                             public IVMRWindowlessControl9 {
 public:
  CVideoRenderer(REFCLSID clsid, IUnknown* outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;
  HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
  HRESULT OnStartStreaming() override;

  // IDispatch (automation is not offered)
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                 EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // IVideoWindow
  HRESULT put_Caption(BSTR strCaption) override;
  HRESULT get_Caption(BSTR* strCaption) override;
  HRESULT put_WindowStyle(LONG WindowStyle) override;
  HRESULT get_WindowStyle(LONG* WindowStyle) override;
  HRESULT put_WindowStyleEx(LONG WindowStyleEx) override;
  HRESULT get_WindowStyleEx(LONG* WindowStyleEx) override;
  HRESULT put_AutoShow(LONG AutoShow) override;
  HRESULT get_AutoShow(LONG* AutoShow) override;
  HRESULT put_WindowState(LONG WindowState) override;
  HRESULT get_WindowState(LONG* WindowState) override;
  HRESULT put_BackgroundPalette(LONG BackgroundPalette) override;
  HRESULT get_BackgroundPalette(LONG* pBackgroundPalette) override;
  HRESULT put_Visible(LONG Visible) override;
  HRESULT get_Visible(LONG* pVisible) override;
  HRESULT put_Left(LONG Left) override;
  HRESULT get_Left(LONG* pLeft) override;
  HRESULT put_Width(LONG Width) override;
  HRESULT get_Width(LONG* pWidth) override;
  HRESULT put_Top(LONG Top) override;
  HRESULT get_Top(LONG* pTop) override;
  HRESULT put_Height(LONG Height) override;
  HRESULT get_Height(LONG* pHeight) override;
  HRESULT put_Owner(OAHWND Owner) override;
  HRESULT get_Owner(OAHWND* Owner) override;
  HRESULT put_MessageDrain(OAHWND Drain) override;
  HRESULT get_MessageDrain(OAHWND* Drain) override;
  HRESULT get_BorderColor(LONG* Color) override;
  HRESULT put_BorderColor(LONG Color) override;
  HRESULT get_FullScreenMode(LONG* FullScreenMode) override;
  HRESULT put_FullScreenMode(LONG FullScreenMode) override;
  HRESULT SetWindowForeground(LONG Focus) override;
  HRESULT NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
  HRESULT SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
  HRESULT GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
  HRESULT GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override;
  HRESULT GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override;
  HRESULT GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
  HRESULT HideCursor(LONG HideCursor) override;
  HRESULT IsCursorHidden(LONG* CursorHidden) override;

  // IVMRFilterConfig and IVMRFilterConfig9 (one implementation serves both)
  HRESULT SetImageCompositor(IVMRImageCompositor* lpVMRImgCompositor) override;
  HRESULT SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) override;
  HRESULT SetNumberOfStreams(DWORD dwMaxStreams) override;
  HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) override;
  HRESULT SetRenderingPrefs(DWORD dwRenderFlags) override;
  HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) override;
  HRESULT SetRenderingMode(DWORD Mode) override;
  HRESULT GetRenderingMode(DWORD* pMode) override;

  // IVMRWindowlessControl and IVMRWindowlessControl9 (one implementation serves both)
  HRESULT GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) override;
  HRESULT GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override;
  HRESULT GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) override;
  HRESULT SetVideoPosition(const LPRECT lpSRCRect, const LPRECT lpDSTRect) override;
  HRESULT GetVideoPosition(LPRECT lpSRCRect, LPRECT lpDSTRect) override;
  HRESULT GetAspectRatioMode(DWORD* lpAspectRatioMode) override;
  HRESULT SetAspectRatioMode(DWORD AspectRatioMode) override;
  HRESULT SetVideoClippingWindow(HWND hwnd) override;
  HRESULT RepaintVideo(HWND hwnd, HDC hdc) override;
  HRESULT DisplayModeChanged() override;
  HRESULT GetCurrentImage(BYTE** lpDib) override;
  HRESULT SetBorderColor(COLORREF Clr) override;
  HRESULT GetBorderColor(COLORREF* lpClr) override;
  HRESULT SetColorKey(COLORREF Clr) override;
  HRESULT GetColorKey(COLORREF* lpClr) override;

 private:
  bool Windowless();
  // S_OK when the input pin is connected (IVideoWindow's precondition).
  HRESULT CheckConnected();
  HRESULT NativeSize(LONG* width, LONG* height);

  VideoPresenter presenter_;
  std::atomic<DWORD> renderingMode_{VMRMode_Windowed};  // changed under the filter lock
  // Under the filter lock (m_InterfaceLock):
  DWORD renderingPrefs_ = 0;
  std::u16string caption_;
  LONG styleEx_ = 0;
  LONG backgroundPalette_ = 0;
  OAHWND drain_ = 0;
  bool cursorHidden_ = false;
  COLORREF colorKey_ = 0;
};
