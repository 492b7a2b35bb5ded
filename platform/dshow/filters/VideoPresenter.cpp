/*
 * Keeps the last converted picture and draws it on a window surface. SetFormat must come first;
 * Render then converts each sample into frame_, and PresentLocked draws from there, so repaints
 * and position changes need no new sample. Windowless mode draws on the clipping window, while the
 * other mode uses the owner window and needs visible_ to be set. Public methods take mutex_ around
 * the shared state, and PresentLocked relies on its caller holding it.
 */
#include "platform/dshow/filters/VideoPresenter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/Com.h"
#include "platform/dshow/VfwErrors.h"

namespace {

// The largest rectangle of aspect ax:ay centred in `area`.
RECT LetterBox(const RECT& area, LONG ax, LONG ay) {
  // Compares the two ratios by cross-multiplying in 64 bits. For 16:9 in an 800 x 600 area, 800 *
  // 9 = 7200 is not above 600 * 16 = 9600, so the full width is kept, the height becomes 450 and
  // the top moves down by 75. Both aspect terms must be positive.
  const LONGLONG w = area.right - area.left, h = area.bottom - area.top;
  LONGLONG fitW = w, fitH = h;
  if (w * ay > h * ax)
    fitW = h * ax / ay;
  else
    fitH = w * ay / ax;
  RECT r;
  r.left = area.left + static_cast<LONG>((w - fitW) / 2);
  r.top = area.top + static_cast<LONG>((h - fitH) / 2);
  r.right = r.left + static_cast<LONG>(fitW);
  r.bottom = r.top + static_cast<LONG>(fitH);
  return r;
}

void FillBars(HWND surface, const RECT& area, const RECT& picture, COLORREF color) {
  // The top and bottom bars span the whole width and the side bars only the picture's height, so
  // no pixel is filled twice. Bars without area are skipped.
  const RECT bars[] = {
      {area.left, area.top, area.right, picture.top},
      {area.left, picture.bottom, area.right, area.bottom},
      {area.left, picture.top, picture.left, picture.bottom},
      {picture.right, picture.top, area.right, picture.bottom},
  };
  for (const RECT& bar : bars)
    if (!IsEmptyRect(bar)) surface->Fill(bar, color);
}

}  // namespace

void VideoPresenter::SetMode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

VideoPresenter::Mode VideoPresenter::GetMode() {
  std::lock_guard lock(mutex_);
  return mode_;
}

void VideoPresenter::SetFormat(const VideoFormat& format) {
  std::lock_guard lock(mutex_);
  const bool sizeChanged =
      !hasFormat_ || format.NativeWidth() != format_.NativeWidth() || format.NativeHeight() != format_.NativeHeight();
  format_ = format;
  hasFormat_ = true;
  // A chosen source rectangle is in pixels of the old picture, so a new native size drops it; the
  // same size keeps it.
  if (sizeChanged) sourceSet_ = false;
  frame_.clear();  // a picture of the old layout cannot be shown in the new one
  // Until SetWindowRect is called, the window rectangle follows the native size of each new
  // format.
  if (!windowPlaced_) window_ = {0, 0, format.NativeWidth(), format.NativeHeight()};
}

bool VideoPresenter::HasFormat() {
  std::lock_guard lock(mutex_);
  return hasFormat_;
}

HRESULT VideoPresenter::GetNativeSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY) {
  std::lock_guard lock(mutex_);
  if (!hasFormat_) return VFW_E_NOT_CONNECTED;
  if (width) *width = format_.NativeWidth();
  if (height) *height = format_.NativeHeight();
  if (aspectX) *aspectX = format_.aspectX;
  if (aspectY) *aspectY = format_.aspectY;
  return S_OK;
}

HRESULT VideoPresenter::Render(const BYTE* data, size_t length) {
  std::lock_guard lock(mutex_);
  if (!hasFormat_) return VFW_E_NOT_CONNECTED;
  const PictureDesc& picture = format_.buffer;
  if (length < PictureBytes(picture)) return VFW_E_BUFFER_OVERFLOW;
  // Holds the whole buffer, not just the visible part, so the source rectangle can change later
  // without another conversion.
  frame_.resize(size_t(picture.width) * picture.height);
  if (!ConvertToRgb32(data, length, picture, frame_.data(), size_t(picture.width))) return VFW_E_BUFFER_OVERFLOW;
  PresentLocked();
  return S_OK;
}

void VideoPresenter::Repaint() {
  std::lock_guard lock(mutex_);
  PresentLocked();
}

// Drops the picture but draws nothing, so the surface is left as it is until something presents
// again.
void VideoPresenter::Clear() {
  std::lock_guard lock(mutex_);
  frame_.clear();
}

void VideoPresenter::PresentLocked() {
  HWND surface = nullptr;
  RECT area{};
  RECT source = sourceSet_ ? source_ : format_.visible;
  bool letterBox = false;
  if (mode_ == Mode::Windowless) {
    surface = clipping_;
    // Without a destination from SetVideoPosition the picture goes to the window's whole client
    // area.
    if (surface) area = destinationSet_ ? destination_ : surface->ClientRect();
    letterBox = aspectMode_ == VMR_ARMODE_LETTER_BOX;
  } else if (visible_) {
    surface = owner_;
    area = window_;
  }
  // Having nowhere to draw is not an error: Render and SetVideoPosition still return S_OK.
  if (!surface || IsEmptyRect(area)) return;
  if (!hasFormat_ || !HasFrameLocked()) {
    surface->Fill(area, border_);
    return;
  }
  RECT target = area;
  if (letterBox) {
    // The picture aspect of the source rectangle: the native aspect scaled by the part
    // of the native picture the source rectangle covers.
    const LONGLONG ax = LONGLONG(format_.aspectX) * (source.right - source.left) * format_.NativeHeight();
    const LONGLONG ay = LONGLONG(format_.aspectY) * (source.bottom - source.top) * format_.NativeWidth();
    // Dividing both terms by the same scale keeps their ratio and brings the larger one below
    // 2^31. The lower bounds of 1 prevent a division by zero here and in LetterBox.
    const LONGLONG scale = std::max<LONGLONG>(1, std::max(ax, ay) >> 30);  // keep LONG range
    target = LetterBox(area, static_cast<LONG>(std::max<LONGLONG>(1, ax / scale)),
                       static_cast<LONG>(std::max<LONGLONG>(1, ay / scale)));
    FillBars(surface, area, target, border_);
    // An extreme aspect can round one side of the target down to zero; the bars have then covered
    // the area already.
    if (IsEmptyRect(target)) return;
  }
  const size_t stride = size_t(format_.buffer.width);
  SurfaceImage image;
  // Points straight into frame_ at the first source pixel, with the stride of the full buffer. In
  // a 640 pixel wide buffer, top 2 and left 8 start at pixel 1288.
  image.pixels = reinterpret_cast<const BYTE*>(frame_.data() + size_t(source.top) * stride + source.left);
  image.width = source.right - source.left;
  image.height = source.bottom - source.top;
  image.stride = static_cast<LONG>(stride * sizeof(uint32_t));
  surface->Present(image, target);
}

void VideoPresenter::SetClippingWindow(HWND window) {
  std::lock_guard lock(mutex_);
  clipping_ = window;
}

HWND VideoPresenter::ClippingWindow() {
  std::lock_guard lock(mutex_);
  return clipping_;
}

HRESULT VideoPresenter::SetVideoPosition(const RECT* source, const RECT* destination) {
  std::lock_guard lock(mutex_);
  // Either rectangle may be left out to keep its current value. Both are checked before either is
  // stored, so a bad destination does not leave a new source behind. A destination without area is
  // accepted and simply shows nothing.
  if (!source && !destination) return E_POINTER;
  if (source) {
    if (!hasFormat_) return VFW_E_NOT_CONNECTED;
    if (!IsPictureRect(*source, format_.buffer.width, format_.buffer.height)) return E_INVALIDARG;
  }
  if (destination && (destination->right < destination->left || destination->bottom < destination->top))
    return E_INVALIDARG;
  if (source) {
    source_ = *source;
    sourceSet_ = true;
  }
  if (destination) {
    destination_ = *destination;
    destinationSet_ = true;
  }
  PresentLocked();
  return S_OK;
}

HRESULT VideoPresenter::GetVideoPosition(RECT* source, RECT* destination) {
  std::lock_guard lock(mutex_);
  if (!source && !destination) return E_POINTER;
  if (source) *source = sourceSet_ ? source_ : format_.visible;
  if (destination) *destination = destinationSet_ ? destination_ : RECT{};
  return S_OK;
}

HRESULT VideoPresenter::SetAspectRatioMode(DWORD mode) {
  // Affects letterboxing in windowless mode only, and shows from the next present on, since
  // nothing is redrawn here.
  if (mode != VMR_ARMODE_NONE && mode != VMR_ARMODE_LETTER_BOX) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  aspectMode_ = mode;
  return S_OK;
}

DWORD VideoPresenter::AspectRatioMode() {
  std::lock_guard lock(mutex_);
  return aspectMode_;
}

void VideoPresenter::SetBorderColor(COLORREF color) {
  std::lock_guard lock(mutex_);
  border_ = color;
}

COLORREF VideoPresenter::BorderColor() {
  std::lock_guard lock(mutex_);
  return border_;
}

// Returns the current source part as a header followed by 32-bit rows in one CoTaskMemAlloc block,
// which the caller frees with CoTaskMemFree. For 320 x 240 that is 40 + 1280 * 240 = 307240 bytes.
// On failure after the null check *dib is null.
HRESULT VideoPresenter::GetCurrentImage(BYTE** dib) {
  if (!dib) return E_POINTER;
  *dib = nullptr;
  std::lock_guard lock(mutex_);
  if (!hasFormat_ || frame_.empty()) return E_FAIL;
  const RECT source = sourceSet_ ? source_ : format_.visible;
  const LONG w = source.right - source.left, h = source.bottom - source.top;
  const size_t rowBytes = size_t(w) * 4;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(BITMAPINFOHEADER) + rowBytes * h));
  if (!block) return E_OUTOFMEMORY;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(rowBytes * h);
  std::memcpy(block, &header, sizeof header);
  BYTE* rows = block + sizeof header;
  const size_t stride = size_t(format_.buffer.width);
  // frame_ is top-down, but a positive biHeight means bottom row first, so row 0 is copied to
  // place h - 1.
  for (LONG y = 0; y < h; ++y)
    std::memcpy(rows + size_t(h - 1 - y) * rowBytes, frame_.data() + size_t(source.top + y) * stride + source.left,
                rowBytes);
  *dib = block;
  return S_OK;
}

void VideoPresenter::SetOwner(HWND owner) {
  std::lock_guard lock(mutex_);
  owner_ = owner;
}

HWND VideoPresenter::Owner() {
  std::lock_guard lock(mutex_);
  return owner_;
}

// The style is only stored for WindowStyle to return; drawing does not consult it.
void VideoPresenter::SetWindowStyle(LONG style) {
  std::lock_guard lock(mutex_);
  style_ = style;
}

LONG VideoPresenter::WindowStyle() {
  std::lock_guard lock(mutex_);
  return style_;
}

void VideoPresenter::SetWindowRect(const RECT& rect) {
  std::lock_guard lock(mutex_);
  window_ = rect;
  // From now on SetFormat leaves the window rectangle alone.
  windowPlaced_ = true;
  PresentLocked();
}

RECT VideoPresenter::WindowRect() {
  std::lock_guard lock(mutex_);
  return window_;
}

void VideoPresenter::SetVisible(bool visible) {
  std::lock_guard lock(mutex_);
  visible_ = visible;
  // Showing redraws at once. Hiding erases nothing; it only stops later presents outside
  // windowless mode.
  if (visible_) PresentLocked();
}

bool VideoPresenter::Visible() {
  std::lock_guard lock(mutex_);
  return visible_;
}

void VideoPresenter::SetAutoShow(bool autoShow) {
  std::lock_guard lock(mutex_);
  autoShow_ = autoShow;
}

bool VideoPresenter::AutoShow() {
  std::lock_guard lock(mutex_);
  return autoShow_;
}

void VideoPresenter::OnStreamingStarts() {
  std::lock_guard lock(mutex_);
  // Only ever turns visibility on, and draws nothing itself; the picture appears with the next
  // present.
  if (autoShow_) visible_ = true;
}
