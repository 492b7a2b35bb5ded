// Dynamic libraries: LoadLibraryW / GetProcAddress / FreeLibrary over dlopen.
//
// A path with a '/' is opened as it stands (relative to the current directory when not
// absolute). A bare name ("KelpMediaInfo.dll") is looked for as Windows does for an
// application: the executable's folder, the system folder, the Windows folder (the
// folder of liborxplatform.so, Path.h), the current directory, then the dynamic linker's
// own search. The dynamic linker keeps one handle per library file and counts loads:
// loading the same file twice answers the same HMODULE, and it stays loaded until
// FreeLibrary has been called as often as LoadLibraryW.
#pragma once

#include "platform/kernel/WinTypes.h"

typedef INT_PTR (*FARPROC)();

// Answers null and sets ERROR_MOD_NOT_FOUND when the file is missing,
// ERROR_BAD_EXE_FORMAT when it is not a loadable library of this machine.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);

// Null with ERROR_PROC_NOT_FOUND when the library exports no such symbol.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// GetProcAddress as the export's real function pointer type. The cast goes through
// void (*)(), the one function type every other converts to and from without a warning.
template <class Function>
Function GetProcAddressAs(HMODULE hModule, LPCSTR lpProcName) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, lpProcName)));
}

BOOL FreeLibrary(HMODULE hLibModule);

// The reason of the last failed LoadLibraryW / GetProcAddress on this thread, as the
// dynamic linker put it (for error messages); empty when there is none.
const char* GetLastLibraryErrorText();
