// LOGFONTW: the 92-byte font description of the Win32 GDI, as the settings store, the task
// record and the task list file keep it (face name as 32 UTF-16 units, zero-padded), and as
// the program hands it by value to the components that draw text into pictures.
// The platform layer has no GDI header; this is the one definition the tree uses.
#pragma once

#include "platform/kernel/WinTypes.h"

#include <cstddef>

#define LF_FACESIZE 32

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTW* LPLOGFONTW;
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is 92 bytes");
static_assert(offsetof(LOGFONTW, lfFaceName) == 28, "face name follows the eight bytes");
