// The drawing side of the video renderers: the last picture as RGB32 and where it goes.
//
// A picture is converted once into `frame_` (the whole buffer, top row first) and then
// handed to a window surface (Window.h), which scales it into a rectangle of its client
// area. Where it goes depends on the rendering mode:
//
// - Windowed (IVideoWindow): the "video window" is a rectangle of the owner's client area.
//   The picture fills that rectangle while the window is visible; without an owner nothing
//   is drawn (there is no top-level window on this platform). The window rectangle starts as
//   the native video size at (0, 0) until the application places it; auto-show makes the
//   window visible when the filter pauses or runs.
// - Windowless (IVMRWindowlessControl): the picture's source rectangle is drawn into the
//   destination rectangle of the clipping window (SetVideoPosition; until then the whole
//   client area). In letter-box mode it keeps its aspect ratio inside the destination and
//   the bars are filled with the border colour.
//
// RepaintVideo and a new position present the last picture again; before the first picture
// the destination is filled with the border colour.
//
// Locking: `mutex_` protects every member, including the picture; it is held while the
// surface is called, which the surface contract allows (Present copies and never calls back).
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/VideoInterfaces.h"
#include "platform/dshow/filters/VideoFormat.h"

class VideoPresenter {
 public:
  enum class Mode { Windowed, Windowless };

  void SetMode(Mode mode);
  Mode GetMode();

  // A new connection or format: resets the source rectangle and, in windowed mode, sizes
  // a window the application has not placed yet to the native size.
  void SetFormat(const VideoFormat& format);
  bool HasFormat();
  // Native size and aspect ratio; VFW_E_NOT_CONNECTED before a format is known.
  HRESULT GetNativeSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY);

  // Converts and draws one picture; VFW_E_BUFFER_OVERFLOW when `length` is too short for
  // the format, VFW_E_NOT_CONNECTED without a format.
  HRESULT Render(const BYTE* data, size_t length);
  // Draws the last picture again (or the border colour when there is none).
  void Repaint();
  // Forgets the picture (a new connection).
  void Clear();

  // Windowless mode.
  void SetClippingWindow(HWND window);
  HWND ClippingWindow();
  HRESULT SetVideoPosition(const RECT* source, const RECT* destination);
  HRESULT GetVideoPosition(RECT* source, RECT* destination);
  HRESULT SetAspectRatioMode(DWORD mode);
  DWORD AspectRatioMode();
  void SetBorderColor(COLORREF color);
  COLORREF BorderColor();
  // The shown picture as a packed DIB: BITMAPINFOHEADER then 32-bit bottom-up rows, in
  // CoTaskMemAlloc memory the caller frees.
  HRESULT GetCurrentImage(BYTE** dib);

  // Windowed mode.
  void SetOwner(HWND owner);
  HWND Owner();
  void SetWindowStyle(LONG style);
  LONG WindowStyle();
  void SetWindowRect(const RECT& rect);  // left, top, right, bottom in owner coordinates
  RECT WindowRect();
  void SetVisible(bool visible);
  bool Visible();
  void SetAutoShow(bool autoShow);
  bool AutoShow();
  // The filter paused or ran: auto-show makes the window visible.
  void OnStreamingStarts();

 private:
  void PresentLocked();
  bool HasFrameLocked() const { return !frame_.empty(); }

  std::mutex mutex_;  // protects everything below
  Mode mode_ = Mode::Windowed;
  bool hasFormat_ = false;
  VideoFormat format_;
  std::vector<uint32_t> frame_;  // format_.buffer size, top row first; empty: no picture

  // Windowless state.
  HWND clipping_ = nullptr;
  bool sourceSet_ = false;
  RECT source_{};
  bool destinationSet_ = false;
  RECT destination_{};
  DWORD aspectMode_ = VMR_ARMODE_NONE;
  COLORREF border_ = 0;  // black

  // Windowed state.
  HWND owner_ = nullptr;
  LONG style_ = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  bool windowPlaced_ = false;
  RECT window_{};
  bool visible_ = false;
  bool autoShow_ = true;
};
