// Rectangles, points, sizes and colours with Win32's layouts (32-bit LONG fields).
#pragma once

#include "platform/kernel/WinTypes.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
static_assert(sizeof(RECT) == 16, "RECT is four 32-bit LONGs");

struct POINT {
  LONG x;
  LONG y;
};
static_assert(sizeof(POINT) == 8, "POINT is two 32-bit LONGs");

struct SIZE {
  LONG cx;
  LONG cy;
};
static_assert(sizeof(SIZE) == 8, "SIZE is two 32-bit LONGs");

// 0x00BBGGRR.
typedef DWORD COLORREF;
// Each argument is cut to its low byte before shifting, so 256 becomes 0 and no component can
// spill into its neighbour. Red ends up in the lowest byte: RGB(255, 128, 0) gives 0x000080FF, and
// the top byte stays 0.
#define RGB(r, g, b)                                                                             \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
