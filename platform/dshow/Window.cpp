/*
 * Forwards a message to its surface, setting the last error only on failure.
 */
#include "platform/dshow/Window.h"

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && hwnd->Post(msg, wParam, lParam)) return TRUE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
