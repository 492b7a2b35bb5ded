// Windows as an abstract surface.
//
// There is no window system in the platform layer. A window handle given to it (the owner of
// a video window, a renderer's clipping window, the window that receives graph event
// notifications) is a pointer to a `WindowSurface` that the user interface implements, for
// example with a Qt widget; the platform never links Qt. Two things are asked of a surface:
//
// - Posted messages: `PostMessageW(hwnd, msg, wParam, lParam)` calls `Post`, which may be
//   called from any thread (graph threads post event notifications) and must not block or
//   call back into the graph; the UI turns it into a queued event handled on its own thread.
// - Drawing: a video renderer draws decoded pictures with `Present` (any thread, usually a
//   streaming thread): the surface copies the pixels before returning and repaints the given
//   rectangle of its client area later on its own thread. `ClientRect` answers the client
//   area in surface pixels. A surface must outlive every renderer that draws into it; a
//   renderer is detached by setting its owner or clipping window to null.
#pragma once

#include "platform/dshow/Geometry.h"
#include "platform/kernel/WinTypes.h"

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

// A picture handed to a surface: 32-bit pixels B, G, R, X in memory order (RGB32), top row
// first. `stride` is the distance in bytes between the starts of two rows.
struct SurfaceImage {
  const BYTE* pixels;
  LONG width;
  LONG height;
  LONG stride;
};

class WindowSurface {
 public:
  // Queues (msg, wParam, lParam) for the UI thread; false when the surface is gone.
  virtual bool Post(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  // The client area, origin (0, 0).
  virtual RECT ClientRect() = 0;
  // Copies `image`, scaled into `destination` (client coordinates), for the next repaint.
  virtual void Present(const SurfaceImage& image, const RECT& destination) = 0;
  // Fills `area` (client coordinates) with `color` at the next repaint (letterbox borders,
  // a stopped renderer).
  virtual void Fill(const RECT& area, COLORREF color) = 0;

 protected:
  ~WindowSurface() = default;
};

// A window handle: the surface itself; null is "no window".
typedef WindowSurface* HWND;

// A device context of a paint call; the platform's renderers draw through the surface and
// only pass it along.
struct OrxDeviceContext;
typedef OrxDeviceContext* HDC;

// Posts through the surface. FALSE (last error ERROR_INVALID_HANDLE) for a null handle or a
// surface that refused the message.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

#define WM_USER 0x0400

// Window styles, with Win32's values (kept by video windows and passed to the surface owner).
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
