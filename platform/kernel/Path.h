// Paths on '/', the current directory, and the program's, library's and system folders.
//
// The "Windows folder" of this platform is the folder that holds liborxplatform.so; the
// "system folder" is its "system32" subfolder (it need not exist).
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/WinTypes.h"

// Position of the last '/' in path, or npos.
size_t PathLastSlash(std::u16string_view path);

// The part after the last '/' (the whole path when it has none): "/a/b.mp4" -> "b.mp4".
std::u16string PathFileName(std::u16string_view path);

// The part before the last '/' without it ("/a/b.mp4" -> "/a", "/b" -> "/"); empty when
// the path has no '/'.
std::u16string PathFolder(std::u16string_view path);

// The extension of the file name with its dot ("/a/b.x.mp4" -> ".mp4"); empty when the
// file name has no dot. A leading dot (".profile") is not an extension.
std::u16string PathExtension(std::u16string_view path);

// The path without the extension of its file name ("/a/b.mp4" -> "/a/b").
std::u16string PathWithoutExtension(std::u16string_view path);

// folder + '/' + name, without doubling a '/' at the end of folder; name alone when
// folder is empty or name is absolute.
std::u16string PathJoin(std::u16string_view folder, std::u16string_view name);

// The current directory. Answers its length without the terminator, or, when the buffer
// is too small (or null with nBufferLength 0), the size it needs including the terminator;
// 0 on failure.
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName);
std::u16string GetCurrentDirectoryString();

// The absolute path of a loaded library (LoadLibraryW's handle), or of the executable for
// a null module. Answers the length copied without the terminator; when the path does not
// fit, the cut path (terminated), nSize and ERROR_INSUFFICIENT_BUFFER; 0 on failure.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// The folder holding liborxplatform.so and its "system32" subfolder. Answer the length
// without the terminator, or the size needed including the terminator when uSize is too
// small; 0 on failure.
UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
std::u16string GetWindowsDirectoryString();
std::u16string GetExecutablePath();
