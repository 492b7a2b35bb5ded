// Internal: the bridge between UTF-16 paths of the API and the UTF-8 paths of the system.
#pragma once

#include <string>

#include "platform/kernel/WinTypes.h"

namespace NativePath {

// The UTF-8 path, or empty for a null or empty path (callers fail with
// ERROR_PATH_NOT_FOUND then).
std::string From(LPCWSTR path);

// The Win32 error for a failed system call on `path`: ENOENT answers ERROR_FILE_NOT_FOUND
// when the folder that should hold it exists and ERROR_PATH_NOT_FOUND when not.
DWORD ErrorFor(int err, const std::string& path);

// Copies `text` with its terminator into buffer[0..size) as the Win32 "get a string"
// functions do: answers the length without the terminator, or the size needed including
// it (leaving the buffer alone) when it does not fit.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size);

}  // namespace NativePath
