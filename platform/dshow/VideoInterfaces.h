// Video window and video mixing renderer interfaces, in COM vtable order, with Windows'
// IIDs. Windows here are WindowSurface pointers (Window.h); an OAHWND carries one as an
// integer.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/Dispatch.h"
#include "platform/dshow/Geometry.h"
#include "platform/dshow/Window.h"
#include "platform/kernel/WinTypes.h"

// The plain and the 9 interfaces have separate IIDs and no common base but IUnknown, so a renderer
// serving both kinds of client must answer each IID by itself.
constexpr IID IID_IVideoWindow = MakeGuid("56A868B4-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IVMRFilterConfig = MakeGuid("9E5530C5-7034-48B4-BB46-0B8A6EFC8E36");
constexpr IID IID_IVMRFilterConfig9 = MakeGuid("5A804648-4F66-4867-9C43-4F5C822CF1B8");
constexpr IID IID_IVMRWindowlessControl = MakeGuid("0EB1088C-4DCD-46F0-878F-39DAE86A51B7");
constexpr IID IID_IVMRWindowlessControl9 = MakeGuid("8F537D09-F85E-4414-B23B-502E54C79927");

// Windowed mode of a video renderer: the renderer draws into its owner's surface at the
// window position (client coordinates of the owner). The graph manager answers this
// interface by forwarding to the first renderer in the graph that offers it.
class IVideoWindow : public IDispatch {
 public:
  // Callers reach these methods by their position after the IDispatch slots. Inserting, removing
  // or moving one shifts all that follow, and binary clients would then call the wrong method.
  virtual HRESULT put_Caption(BSTR strCaption) = 0;
  virtual HRESULT get_Caption(BSTR* strCaption) = 0;
  virtual HRESULT put_WindowStyle(LONG WindowStyle) = 0;
  virtual HRESULT get_WindowStyle(LONG* WindowStyle) = 0;
  virtual HRESULT put_WindowStyleEx(LONG WindowStyleEx) = 0;
  virtual HRESULT get_WindowStyleEx(LONG* WindowStyleEx) = 0;
  // Automation booleans travel as LONG, with true as -1 and false as 0, so test for nonzero
  // instead of comparing with 1. The same holds for Visible, FullScreenMode and the cursor flags.
  virtual HRESULT put_AutoShow(LONG AutoShow) = 0;
  virtual HRESULT get_AutoShow(LONG* AutoShow) = 0;
  virtual HRESULT put_WindowState(LONG WindowState) = 0;
  virtual HRESULT get_WindowState(LONG* WindowState) = 0;
  virtual HRESULT put_BackgroundPalette(LONG BackgroundPalette) = 0;
  virtual HRESULT get_BackgroundPalette(LONG* pBackgroundPalette) = 0;
  virtual HRESULT put_Visible(LONG Visible) = 0;
  virtual HRESULT get_Visible(LONG* pVisible) = 0;
  // Position and size are separate properties, so moving and resizing through them takes several
  // calls; SetWindowPosition takes all four values at once.
  virtual HRESULT put_Left(LONG Left) = 0;
  virtual HRESULT get_Left(LONG* pLeft) = 0;
  virtual HRESULT put_Width(LONG Width) = 0;
  virtual HRESULT get_Width(LONG* pWidth) = 0;
  virtual HRESULT put_Top(LONG Top) = 0;
  virtual HRESULT get_Top(LONG* pTop) = 0;
  virtual HRESULT put_Height(LONG Height) = 0;
  virtual HRESULT get_Height(LONG* pHeight) = 0;
  // The integer carries no reference, so the signature alone does not keep the surface alive.
  // Convert it only through a type as wide as a pointer.
  virtual HRESULT put_Owner(OAHWND Owner) = 0;
  virtual HRESULT get_Owner(OAHWND* Owner) = 0;
  virtual HRESULT put_MessageDrain(OAHWND Drain) = 0;
  virtual HRESULT get_MessageDrain(OAHWND* Drain) = 0;
  // From here two pairs list get before put, unlike the pairs above. Reordering them for looks
  // would send a getter call into the setter, with the pointer taken for a colour.
  virtual HRESULT get_BorderColor(LONG* Color) = 0;
  virtual HRESULT put_BorderColor(LONG Color) = 0;
  virtual HRESULT get_FullScreenMode(LONG* FullScreenMode) = 0;
  virtual HRESULT put_FullScreenMode(LONG FullScreenMode) = 0;
  virtual HRESULT SetWindowForeground(LONG Focus) = 0;
  // wParam and lParam are LONG_PTR because some messages carry pointers in them, which a LONG
  // would cut off on 64-bit builds.
  virtual HRESULT NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) = 0;
  // Takes a size, not the right and bottom edges: Left 10 and Width 300 end at 310.
  virtual HRESULT SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
  virtual HRESULT GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
  virtual HRESULT GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) = 0;
  virtual HRESULT GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) = 0;
  virtual HRESULT GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
  // The parameter has the method's own name and hides it inside an implementation that keeps that
  // name.
  virtual HRESULT HideCursor(LONG HideCursor) = 0;
  // The answer is in *CursorHidden; the HRESULT tells only whether the call worked.
  virtual HRESULT IsCursorHidden(LONG* CursorHidden) = 0;
};

// Rendering modes of the mixing renderer (SetRenderingMode).
enum VMRMode { VMRMode_Windowed = 0x1, VMRMode_Windowless = 0x2, VMRMode_Renderless = 0x4 };
// Each mode has the same number as its VMRMode counterpart, and both SetRenderingMode methods take
// a DWORD, so the compiler does not notice if the two enums are mixed.
enum VMR9Mode { VMR9Mode_Windowed = 0x1, VMR9Mode_Windowless = 0x2, VMR9Mode_Renderless = 0x4 };

// Aspect ratio modes (SetAspectRatioMode).
enum VMR_ASPECT_RATIO_MODE { VMR_ARMODE_NONE = 0, VMR_ARMODE_LETTER_BOX = 1 };

// Compositors are not offered; the SetImageCompositor slots take an opaque pointer.
struct IVMRImageCompositor;
// Both types are only declared here, so with this header alone a pointer can be passed or compared
// with null, but not dereferenced or released.
struct IVMRImageCompositor9;

class IVMRFilterConfig : public IUnknown {
 public:
  // The slot has to stay even without compositors, because the methods after it are found by
  // position.
  virtual HRESULT SetImageCompositor(IVMRImageCompositor* lpVMRImgCompositor) = 0;
  virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;
  virtual HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) = 0;
  virtual HRESULT SetRenderingPrefs(DWORD dwRenderFlags) = 0;
  virtual HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) = 0;
  virtual HRESULT SetRenderingMode(DWORD Mode) = 0;
  virtual HRESULT GetRenderingMode(DWORD* pMode) = 0;
};

// Differs from IVMRFilterConfig only in the compositor's type. A class deriving from both needs
// two SetImageCompositor overloads, while one override of each other method serves both bases.
class IVMRFilterConfig9 : public IUnknown {
 public:
  virtual HRESULT SetImageCompositor(IVMRImageCompositor9* lpVMRImgCompositor) = 0;
  virtual HRESULT SetNumberOfStreams(DWORD dwMaxStreams) = 0;
  virtual HRESULT GetNumberOfStreams(DWORD* pdwMaxStreams) = 0;
  virtual HRESULT SetRenderingPrefs(DWORD dwRenderFlags) = 0;
  virtual HRESULT GetRenderingPrefs(DWORD* pdwRenderFlags) = 0;
  virtual HRESULT SetRenderingMode(DWORD Mode) = 0;
  virtual HRESULT GetRenderingMode(DWORD* pMode) = 0;
};

// Windowless mode: the renderer draws into the clipping window's surface at the
// destination rectangle (client coordinates).
class IVMRWindowlessControl : public IUnknown {
 public:
  // Pixel size and aspect ratio are reported separately because pixels need not be square: 720x576
  // with a ratio of 16:9 is shown 1024 wide at height 576.
  virtual HRESULT GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) = 0;
  virtual HRESULT GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
  virtual HRESULT GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
  // const applies to the pointer and not to the RECT, so the compiler lets an implementation write
  // into the caller's rectangles. These hold edges, not sizes: left 10 and right 310 are 300 wide.
  virtual HRESULT SetVideoPosition(const LPRECT lpSRCRect, const LPRECT lpDSTRect) = 0;
  virtual HRESULT GetVideoPosition(LPRECT lpSRCRect, LPRECT lpDSTRect) = 0;
  virtual HRESULT GetAspectRatioMode(DWORD* lpAspectRatioMode) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD AspectRatioMode) = 0;
  virtual HRESULT SetVideoClippingWindow(HWND hwnd) = 0;
  virtual HRESULT RepaintVideo(HWND hwnd, HDC hdc) = 0;
  virtual HRESULT DisplayModeChanged() = 0;
  // The double pointer means the renderer supplies the image memory; by the Windows contract the
  // caller frees it with CoTaskMemFree.
  virtual HRESULT GetCurrentImage(BYTE** lpDib) = 0;
  virtual HRESULT SetBorderColor(COLORREF Clr) = 0;
  virtual HRESULT GetBorderColor(COLORREF* lpClr) = 0;
  virtual HRESULT SetColorKey(COLORREF Clr) = 0;
  virtual HRESULT GetColorKey(COLORREF* lpClr) = 0;
};

// Has the same thirteen methods in the same order as IVMRWindowlessControl but ends before the
// colour key pair. The types are unrelated, so get this one through QueryInterface, not by a cast.
class IVMRWindowlessControl9 : public IUnknown {
 public:
  virtual HRESULT GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) = 0;
  virtual HRESULT GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
  virtual HRESULT GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) = 0;
  virtual HRESULT SetVideoPosition(const LPRECT lpSRCRect, const LPRECT lpDSTRect) = 0;
  virtual HRESULT GetVideoPosition(LPRECT lpSRCRect, LPRECT lpDSTRect) = 0;
  virtual HRESULT GetAspectRatioMode(DWORD* lpAspectRatioMode) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD AspectRatioMode) = 0;
  virtual HRESULT SetVideoClippingWindow(HWND hwnd) = 0;
  virtual HRESULT RepaintVideo(HWND hwnd, HDC hdc) = 0;
  virtual HRESULT DisplayModeChanged() = 0;
  virtual HRESULT GetCurrentImage(BYTE** lpDib) = 0;
  virtual HRESULT SetBorderColor(COLORREF Clr) = 0;
  virtual HRESULT GetBorderColor(COLORREF* lpClr) = 0;
};

// The constants all have the type IID, so the type system does not catch an interface listed with
// another one's IID.
ORX_DECLARE_IID(IVideoWindow, IID_IVideoWindow);
ORX_DECLARE_IID(IVMRFilterConfig, IID_IVMRFilterConfig);
ORX_DECLARE_IID(IVMRFilterConfig9, IID_IVMRFilterConfig9);
ORX_DECLARE_IID(IVMRWindowlessControl, IID_IVMRWindowlessControl);
ORX_DECLARE_IID(IVMRWindowlessControl9, IID_IVMRWindowlessControl9);
