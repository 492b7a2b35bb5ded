// The post-video filter's class id and its three control interfaces, as the program calls
// them: by vtable slot. Slots 0..2 are IUnknown; every slot up to the highest one used is
// declared, and the slots the program does not use answer E_NOTIMPL.
//
// Units and meanings (the filter's own choices):
//   - sizes and positions are pixels of the output picture; colours are 0xAABBGGRR (low 24
//     bits a COLORREF, high byte the opacity, 255 opaque);
//   - the subtitle delay is in milliseconds, positive shows each line later;
//   - placement mode 8 puts subtitles at the bottom centre with the file's own margin,
//     mode 12 at the bottom centre `y` pixels above the lower edge (`x` is not used);
//   - position mode 10 places a logo or the declaration with its top-left corner at x, y;
//   - schedules (times, seconds, always): always shows the overlay on every picture;
//     otherwise `times` showings of `seconds` each are spread evenly over the movie length
//     (showing k starts at k * length / times); without a movie length they start every
//     2 * seconds. times or seconds of 0 or less show nothing.
//   - the scroll speed is pixels per second, its sign the direction: negative moves the
//     declaration from the right edge to the left, positive from left to right; while
//     scrolling the declaration's x is not used.
// A setter that loads a file (subtitle, picture) or a font answers E_FAIL when it cannot,
// and the overlay it sets is then cleared. Every setting applies from the next picture on,
// also while the graph runs.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/LogFont.h"
#include "platform/kernel/WinTypes.h"

constexpr CLSID CLSID_PostVideo = MakeGuid("98BD835B-3B46-4952-BB5F-F6F7EA7586A1");

constexpr IID IID_IPostVideoControl = MakeGuid("C8300751-2E65-45A9-BB12-D899D3E86C32");
constexpr IID IID_IPostVideoSubtitle = MakeGuid("7E68B1A4-306C-4ED4-B262-31950A831529");
constexpr IID IID_IPostVideoOverlay = MakeGuid("BF74B98C-833D-4AC3-AEF0-8DC68DF4960A");

// Picture geometry and progress.
class IPostVideoControl : public IUnknown {
 public:
  virtual HRESULT ControlReserved3() = 0;
  virtual HRESULT ControlReserved4() = 0;
  virtual HRESULT ControlReserved5() = 0;
  virtual HRESULT ControlReserved6() = 0;
  virtual HRESULT ControlReserved7() = 0;
  virtual HRESULT ControlReserved8() = 0;
  virtual HRESULT ControlReserved9() = 0;
  virtual HRESULT ControlReserved10() = 0;
  virtual HRESULT ControlReserved11() = 0;
  virtual HRESULT ControlReserved12() = 0;
  // Slot 13. 0 for either side keeps the cropped input's size on that side; odd sizes are
  // rounded down to even (YV12). E_INVALIDARG for negative or huge sizes.
  virtual HRESULT SetOutputSize(LONG width, LONG height) = 0;
  // Slot 14. Margins cut off the input picture before scaling; E_INVALIDARG when negative.
  // Margins that leave less than 2 x 2 pixels are not applied to the picture.
  virtual HRESULT SetCrop(LONG left, LONG right, LONG top, LONG bottom) = 0;
  virtual HRESULT ControlReserved15() = 0;
  virtual HRESULT ControlReserved16() = 0;
  virtual HRESULT ControlReserved17() = 0;
  // Slot 18. The start time (100 ns) of the picture being processed or last processed;
  // 0 before the first. E_POINTER for null.
  virtual HRESULT GetMediaTime(LONGLONG* time) = 0;
};

// The external subtitle file.
class IPostVideoSubtitle : public IUnknown {
 public:
  // Slot 3. Loads an SRT, ASS/SSA or SAMI file (UTF-8, UTF-16 with a byte-order mark,
  // GB18030 or Big5, detected); `flags` is 0. An empty path clears the subtitle (S_OK).
  virtual HRESULT LoadSubtitle(LPCWSTR path, LONG flags) = 0;
  virtual HRESULT SubtitleReserved4() = 0;
  virtual HRESULT SubtitleReserved5() = 0;
  virtual HRESULT SubtitleReserved6() = 0;
  // Slot 7.
  virtual HRESULT ClearSubtitle() = 0;
  // Slot 8. The face is matched through fontconfig (with a CJK fallback); |lfHeight| is the
  // text height in output pixels (0: 36).
  virtual HRESULT SetSubtitleFont(LOGFONTW font) = 0;
  virtual HRESULT SubtitleReserved9() = 0;
  // Slot 10.
  virtual HRESULT SetSubtitleColor(DWORD color) = 0;
  virtual HRESULT SubtitleReserved11() = 0;
  // Slot 12.
  virtual HRESULT SetSubtitleOutlineColor(DWORD color) = 0;
  virtual HRESULT SubtitleReserved13() = 0;
  // Slot 14. Mode 8 or 12 (see above); E_INVALIDARG for another mode.
  virtual HRESULT SetSubtitlePlacement(LONG mode, LONG x, LONG y) = 0;
  virtual HRESULT SubtitleReserved15() = 0;
  // Slot 16. Milliseconds.
  virtual HRESULT SetSubtitleDelay(LONG delay) = 0;
  virtual HRESULT SubtitleReserved17() = 0;
  virtual HRESULT SubtitleReserved18() = 0;
  virtual HRESULT SubtitleReserved19() = 0;
  virtual HRESULT SubtitleReserved20() = 0;
  virtual HRESULT SubtitleReserved21() = 0;
  // Slot 22. The movie length (100 ns) over which logo and declaration showings are spread;
  // E_INVALIDARG when negative.
  virtual HRESULT SetMovieLength(LONGLONG length) = 0;
};

// The logo picture and the declaration text.
class IPostVideoOverlay : public IUnknown {
 public:
  // Slot 3. A BMP, PNG, GIF (first frame) or JPEG picture; its alpha is honoured. An empty
  // path clears the logo (S_OK).
  virtual HRESULT SetLogoPicture(LPCWSTR path) = 0;
  virtual HRESULT OverlayReserved4() = 0;
  // Slot 5.
  virtual HRESULT SetLogoSchedule(LONG times, LONG seconds, BYTE always) = 0;
  virtual HRESULT OverlayReserved6() = 0;
  // Slot 7. Mode 10 only (E_INVALIDARG otherwise).
  virtual HRESULT SetLogoPosition(LONG mode, LONG x, LONG y) = 0;
  virtual HRESULT OverlayReserved8() = 0;
  // Slot 9.
  virtual HRESULT ClearLogo() = 0;
  // Slot 10. One line of text; empty shows nothing.
  virtual HRESULT SetDeclarationText(LPCWSTR text) = 0;
  virtual HRESULT OverlayReserved11() = 0;
  // Slot 12.
  virtual HRESULT SetDeclarationSchedule(LONG times, LONG seconds, BYTE always) = 0;
  virtual HRESULT OverlayReserved13() = 0;
  // Slot 14. Mode 10 only (E_INVALIDARG otherwise).
  virtual HRESULT SetDeclarationPosition(LONG mode, LONG x, LONG y) = 0;
  virtual HRESULT OverlayReserved15() = 0;
  // Slot 16. As SetSubtitleFont; E_FAIL when no usable face is found.
  virtual HRESULT SetDeclarationFont(LOGFONTW font) = 0;
  virtual HRESULT OverlayReserved17() = 0;
  // Slot 18.
  virtual HRESULT SetDeclarationColor(DWORD color) = 0;
  virtual HRESULT OverlayReserved19() = 0;
  // Slot 20.
  virtual HRESULT SetDeclarationOutlineColor(DWORD color) = 0;
  virtual HRESULT OverlayReserved21() = 0;
  // Slot 22. `speed` in pixels per second with its direction (see above); scrolling only
  // while `scroll` is non-zero.
  virtual HRESULT SetDeclarationScroll(LONG speed, BYTE scroll) = 0;
  virtual HRESULT OverlayReserved23() = 0;
  // Slot 24.
  virtual HRESULT ClearDeclaration() = 0;
};

ORX_DECLARE_IID(IPostVideoControl, IID_IPostVideoControl);
ORX_DECLARE_IID(IPostVideoSubtitle, IID_IPostVideoSubtitle);
ORX_DECLARE_IID(IPostVideoOverlay, IID_IPostVideoOverlay);
