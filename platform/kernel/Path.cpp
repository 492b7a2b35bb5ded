// Path helpers, the current directory and the program's and library's folders.
#include "platform/kernel/Path.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/kernel/NativePath.h"
#include "platform/kernel/WString.h"

namespace NativePath {

std::string From(LPCWSTR path) { return path ? WideToNative(path) : std::string(); }

DWORD ErrorFor(int err, const std::string& path) {
  if (err != ENOENT) return Win32ErrorFromErrno(err);
  // The folder that should hold the path: "b.txt" gives ".", "/b.txt" gives "/", "/a/b.txt" gives
  // "/a".
  std::string folder = ".";
  const size_t slash = path.find_last_of('/');
  if (slash == 0)
    folder = "/";
  else if (slash != std::string::npos)
    folder = path.substr(0, slash);
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size) {
  // "abc" needs 4 units: with size 4 it is copied and 3 is answered, with size 3 or a null buffer
  // 4 is answered. A result below size therefore means success.
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(text.size());
}

}  // namespace NativePath

namespace {

// The canonical absolute form of a UTF-8 path, or the path itself when it cannot be
// resolved.
std::string RealPath(const char* path) {
  // With a null second argument realpath allocates the result, which must be freed here.
  char* resolved = realpath(path, nullptr);
  if (!resolved) return path;
  std::string result(resolved);
  free(resolved);
  return result;
}

}  // namespace

size_t PathLastSlash(std::u16string_view path) { return path.rfind(u'/'); }

std::u16string PathFileName(std::u16string_view path) {
  const size_t slash = PathLastSlash(path);
  // A path ending in '/' has an empty file name; one without a slash is all file name.
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string PathFolder(std::u16string_view path) {
  const size_t slash = PathLastSlash(path);
  if (slash == std::u16string_view::npos) return {};
  // The root keeps its slash, as cutting at position 0 would leave an empty string, which stands
  // for "no folder".
  if (slash == 0) return u"/";
  return std::u16string(path.substr(0, slash));
}

std::u16string PathExtension(std::u16string_view path) {
  const std::u16string name = PathFileName(path);
  const size_t dot = name.rfind(u'.');
  // A leading dot marks a hidden name, not an extension: ".profile" has none, while "a.tar.gz"
  // gives ".gz".
  if (dot == std::u16string::npos || dot == 0) return {};
  return name.substr(dot);
}

// The extension is taken from the file name alone, so a dot in a folder does not count:
// "/x.d/file" stays whole and "/x.d/file.txt" loses 4 units.
std::u16string PathWithoutExtension(std::u16string_view path) {
  const size_t extension = PathExtension(path).size();
  return std::u16string(path.substr(0, path.size() - extension));
}

std::u16string PathJoin(std::u16string_view folder, std::u16string_view name) {
  // An absolute name replaces the folder, and an empty folder leaves the name relative.
  if (folder.empty() || (!name.empty() && name[0] == u'/')) return std::u16string(name);
  std::u16string joined(folder);
  if (joined.back() != u'/') joined += u'/';
  joined += name;
  return joined;
}

std::u16string GetCurrentDirectoryString() {
  std::vector<char> buffer(PATH_MAX);
  // ERANGE means the buffer is too small, so it doubles and tries again; other errors end the loop
  // with an empty result and the last error set.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) {
      SetLastErrorFromErrno(errno);
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  return NativeToWide(buffer.data());
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const std::u16string current = GetCurrentDirectoryString();
  // The last error was already set by GetCurrentDirectoryString.
  if (current.empty()) return 0;
  return NativePath::CopyOut(current, lpBuffer, nBufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  const std::string path = NativePath::From(lpPathName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (chdir(path.c_str()) != 0) {
    const int err = errno;
    // The target is itself a folder, so ENOENT answers ERROR_PATH_NOT_FOUND here and not the
    // ERROR_FILE_NOT_FOUND of the general mapping.
    SetLastError(err == ENOENT || err == ENOTDIR ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : Win32ErrorFromErrno(err));
    return FALSE;
  }
  return TRUE;
}

// The kernel's link to the running program is resolved to its real path; if that fails, the link's
// own path is answered.
std::u16string GetExecutablePath() { return NativeToWide(RealPath("/proc/self/exe")); }

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::u16string path;
  if (!hModule) {
    path = GetExecutablePath();
  } else {
    link_map* map = nullptr;
    // A module is a dlopen handle, so the dynamic linker's record of it holds the file name. An
    // empty name, as the main program's record has, counts as not found.
    if (dlinfo(reinterpret_cast<void*>(hModule), RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name ||
        !map->l_name[0]) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = NativeToWide(RealPath(map->l_name));
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // With nSize 4, "/abc/d" is stored as "/ab" plus the terminator and 4 is answered. A path that
  // fits answers at most nSize - 1, so nSize itself tells the caller it was cut.
  if (path.size() + 1 > nSize) {  // cut and terminated, as Windows does
    std::memcpy(lpFilename, path.data(), (nSize - 1) * sizeof(WCHAR));
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

std::u16string GetWindowsDirectoryString() {
  Dl_info info;
  // Looks up the binary that contains this very function, so the answer depends on where this code
  // is linked, not on who calls it.
  if (!dladdr(reinterpret_cast<void*>(&GetWindowsDirectoryString), &info) || !info.dli_fname) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return {};
  }
  return PathFolder(NativeToWide(RealPath(info.dli_fname)));
}

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  const std::u16string folder = GetWindowsDirectoryString();
  if (folder.empty()) return 0;
  return NativePath::CopyOut(folder, lpBuffer, uSize);
}

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  const std::u16string folder = GetWindowsDirectoryString();
  // Checked before joining, because PathJoin with an empty folder would answer the relative path
  // "system32".
  if (folder.empty()) return 0;
  return NativePath::CopyOut(PathJoin(folder, u"system32"), lpBuffer, uSize);
}
