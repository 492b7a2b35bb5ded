// Files and folders with Win32 semantics over POSIX calls.
//
// Paths are UTF-16 with '/' separators, converted to UTF-8 at the system call; relative
// paths are resolved against the current directory. A missing file answers
// ERROR_FILE_NOT_FOUND, a missing folder on the way ERROR_PATH_NOT_FOUND.
//
// What differs from Windows:
// - Share modes are accepted but not enforced (Linux has no mandatory sharing).
// - Overlapped I/O completes synchronously: an OVERLAPPED gives the file offset to read or
//   write at (the file position is then left as it was) and its event, when set, is
//   signalled on completion.
// - Attributes: FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_READONLY when no
//   write permission bit is set, FILE_ATTRIBUTE_HIDDEN for names starting with '.',
//   FILE_ATTRIBUTE_NORMAL for a file with none of those.
// - Find patterns ('*', '?', "*.*" = every name) apply to the last path component only
//   and match case-insensitively, as on Windows; "." and ".." are listed like any name.
#pragma once

#include "platform/kernel/Time.h"
#include "platform/kernel/WinTypes.h"

// Access rights.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

// Share modes (not enforced, see above).
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

// Creation dispositions.
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

// Attributes and flags.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_FLAG_WRITE_THROUGH 0x80000000u     // every write is synchronised to disk
#define FILE_FLAG_OVERLAPPED 0x40000000u        // accepted; I/O stays synchronous
#define FILE_FLAG_NO_BUFFERING 0x20000000u      // accepted, ignored
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u     // accepted, ignored
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u   // accepted, ignored
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u   // the file is deleted when the handle closes
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u  // needed to open a folder

// Seek origins.
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// MoveFileExW flags.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

struct OVERLAPPED {
  ULONG_PTR Internal;      // status of the operation (0 when done)
  ULONG_PTR InternalHigh;  // bytes transferred
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;  // the status change time (Linux keeps no creation time)
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];  // always empty
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW* PWIN32_FIND_DATAW;

// Opens or creates a file. CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with
// GetLastError() == ERROR_ALREADY_EXISTS (else 0). CREATE_NEW on an existing file fails
// with ERROR_FILE_EXISTS. A folder opens only with FILE_FLAG_BACKUP_SEMANTICS (else
// ERROR_ACCESS_DENIED). Answers INVALID_HANDLE_VALUE on failure. Close with CloseHandle.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);

// Reads up to nNumberOfBytesToRead bytes; fewer only at the end of the file (0 at the end,
// which is success).
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);

// Writes all bytes or fails (ERROR_DISK_FULL when the disk is full; *written says how
// many bytes went out before).
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);

// Moving before the start fails with ERROR_NEGATIVE_SEEK; past the end is allowed.
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
// The file ends at the current position (it grows or shrinks).
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);

BOOL DeleteFileW(LPCWSTR lpFileName);
// Renames a file or folder. Without MOVEFILE_REPLACE_EXISTING an existing target fails
// with ERROR_ALREADY_EXISTS; with MOVEFILE_COPY_ALLOWED a file is copied and deleted when
// the target is on another file system. MoveFileW = MoveFileExW(.., MOVEFILE_COPY_ALLOWED).
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
// Copies contents and permission bits. bFailIfExists and an existing target: fails with
// ERROR_FILE_EXISTS. Copying a file onto itself fails with ERROR_SHARING_VIOLATION. A
// failed copy leaves no partial target behind.
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
// One level; an existing path fails with ERROR_ALREADY_EXISTS, a missing parent with
// ERROR_PATH_NOT_FOUND.
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// An empty folder only (else ERROR_DIR_NOT_EMPTY).
BOOL RemoveDirectoryW(LPCWSTR lpPathName);
DWORD GetFileAttributesW(LPCWSTR lpFileName);

// Lists the entries of a folder whose names match the pattern of the path's last
// component. No match: INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND; a missing folder:
// ERROR_PATH_NOT_FOUND. FindNextFileW answers FALSE with ERROR_NO_MORE_FILES at the end.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// Space of the file system holding the folder (any existing path works; null = the
// current directory): bytes free to the caller, total bytes, total free bytes. Each
// out-parameter may be null.
BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes);
// The same in clusters: bytes per sector 512, sectors per cluster from the file system's
// block size, grown by powers of two until the cluster counts fit 32 bits. Free clusters
// are those free to the caller.
BOOL GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);

// The size a file takes on disk (allocated blocks x 512; smaller than the file size for a
// sparse or compressed file). Answers the low 32 bits and stores the high ones in
// *lpFileSizeHigh (may be null); on failure INVALID_FILE_SIZE, *lpFileSizeHigh 0 and the
// error in GetLastError (which is 0 on success).
DWORD GetCompressedFileSizeW(LPCWSTR lpFileName, LPDWORD lpFileSizeHigh);

// Access check as the C runtime's _waccess: mode 0 exists, 2 writable, 4 readable, 6
// both. Answers 0, or -1 with errno set (ENOENT, EACCES, EINVAL for another mode).
int _waccess(const WCHAR* path, int mode);
