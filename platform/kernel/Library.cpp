// LoadLibraryW / GetProcAddress / FreeLibrary over dlopen, with the Windows search order
// for bare names (see Library.h).
#include "platform/kernel/Library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/kernel/Path.h"
#include "platform/kernel/WString.h"

namespace {

// Written by all three API functions on failure. Only a successful LoadLibraryW clears it; a
// successful GetProcAddress or FreeLibrary leaves the old text.
thread_local std::string t_libraryError;

// The folders a bare library name is looked for in, in order.
std::u16string SearchFolder(int index) {
  switch (index) {
    case 0:
      return PathFolder(GetExecutablePath());
    case 1:
      return PathJoin(GetWindowsDirectoryString(), u"system32");
    case 2:
      return GetWindowsDirectoryString();
    case 3:
      return GetCurrentDirectoryString();
    default:
      return {};
  }
}

// Where a bare name is found, or the name itself for the dynamic linker's search.
std::string Locate(const std::u16string& name) {
  // The bound must match the cases 0 to 3 of SearchFolder; a folder added there is not searched
  // until this grows too.
  for (int i = 0; i < 4; ++i) {
    const std::u16string folder = SearchFolder(i);
    if (folder.empty()) continue;
    const std::string candidate = WideToNative(PathJoin(folder, name));
    // Tests existence only: the first file of that name wins, and if it cannot be loaded the later
    // folders are not tried.
    if (access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  return WideToNative(name);
}

// The order matters: an undefined symbol is reported as such even though the file exists. "No such
// file" for a file that is present points to a library it depends on, so that also answers
// ERROR_MOD_NOT_FOUND.
DWORD LoadError(const std::string& path, const std::string& reason) {
  if (reason.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  const bool present = path.find('/') != std::string::npos && access(path.c_str(), F_OK) == 0;
  if (!present || reason.find("No such file") != std::string::npos) return ERROR_MOD_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName || !lpLibFileName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string name(lpLibFileName);
  const std::string path = name.find(u'/') != std::u16string::npos ? WideToNative(name) : Locate(name);
  // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
  // keeps the library's symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Reading dlerror also clears it, so the text is fetched once and kept.
    const char* reason = dlerror();
    t_libraryError = reason ? reason : "";
    SetLastError(LoadError(path, t_libraryError));
    return nullptr;
  }
  t_libraryError.clear();
  return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!lpProcName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Drops any older message, so the one read below belongs to this dlsym.
  dlerror();
  // A null module searches the global symbol scope instead of one library.
  void* symbol = dlsym(hModule ? reinterpret_cast<void*>(hModule) : RTLD_DEFAULT, lpProcName);
  if (!symbol) {
    const char* reason = dlerror();
    t_libraryError = reason ? reason : "no such symbol";
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  if (!hLibModule) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dlclose(reinterpret_cast<void*>(hLibModule)) != 0) {
    const char* reason = dlerror();
    t_libraryError = reason ? reason : "";
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Points into this thread's string, so copy the text before the next library call on the thread.
const char* GetLastLibraryErrorText() { return t_libraryError.c_str(); }
