// Files and folders over POSIX calls, with Win32's results and error codes.
#include "platform/kernel/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/kernel/HandleTable.h"
#include "platform/kernel/NativePath.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"

namespace {

// FILETIME counts ticks of 100 ns, so one second is ten million of them.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
// Copy buffer: large enough that a copy is a few hundred system calls per hundred MB.
constexpr size_t kCopyBufferBytes = 1 << 20;

// An open file behind a HANDLE. Owns the descriptor.
class FileObject : public KernelObject {
 public:
  // Takes over `fd`: from here on only the destructor closes it, so the caller must not.
  FileObject(int fd, std::string deleteOnClose) : fd_(fd), deleteOnClose_(std::move(deleteOnClose)) {}
  // Runs when the last shared_ptr goes. A call that still holds the pointer LookupFile gave it
  // therefore keeps the descriptor open until it returns, even if the handle is closed meanwhile.
  ~FileObject() override {
    close(fd_);
    if (!deleteOnClose_.empty()) unlink(deleteOnClose_.c_str());
  }
  int fd() const { return fd_; }

 private:
  const int fd_;
  const std::string deleteOnClose_;  // absolute path, empty unless FILE_FLAG_DELETE_ON_CLOSE
};

// One entry found by FindFirstFileW.
struct FoundEntry {
  std::u16string name;
  // Describes the target of a symbolic link, or the link itself when its target cannot be reached.
  struct stat st;
};

// A search: the matching entries, listed when it started, and the next one to answer.
class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<FoundEntry> entries) : entries_(std::move(entries)) {}
  // The pointer leads into `entries_`, so it is good only while the search object lives. After the
  // last entry this answers null, and keeps doing so on later calls.
  const FoundEntry* Next() { return next_ < entries_.size() ? &entries_[next_++] : nullptr; }

 private:
  std::vector<FoundEntry> entries_;
  size_t next_ = 0;
};

// Sets the last error and yields FALSE in one expression, so that a BOOL function can write
// `return Fail(...)`. Pass errno in before any other call can change it.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// A null answer has already set ERROR_INVALID_HANDLE, so callers just return their failure value.
// They keep the shared_ptr for the whole call, because the descriptor is closed with the object.
std::shared_ptr<FileObject> LookupFile(HANDLE handle) {
  auto file = HandleTable::LookupAs<FileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// A descriptor refused for reading or writing means the handle lacks that access.
DWORD IoError(int err) { return err == EBADF ? static_cast<DWORD>(ERROR_ACCESS_DENIED) : Win32ErrorFromErrno(err); }

// Shifts the Unix time to the 1601 epoch, then splits the 64-bit tick count into two halves. One
// second and 500 ns after 1970-01-01 gives 116444736000000000 + 10000000 + 5 ticks; a remainder
// below 100 ns is dropped.
FILETIME ToFileTime(const timespec& t) {
  const uint64_t ticks = static_cast<uint64_t>((t.tv_sec + kUnixEpochSeconds) * kTicksPerSecond + t.tv_nsec / 100);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Derives the attributes from the mode bits and the name. A file is read-only when nobody has a
// write bit: 0444 is, 0644 is not, whoever asks. A leading dot means hidden, except for the folder
// entries "." and "..". FILE_ATTRIBUTE_NORMAL is given only when no other attribute applies.
DWORD AttributesOf(const struct stat& st, std::u16string_view name) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Transfers with pread/pwrite at the OVERLAPPED offset, or read/write at the file
// position; loops over short transfers. Answers the bytes moved; errno set when short
// because of an error (0 at the end of the file).
template <class Io>
size_t Transfer(int fd, size_t count, LPOVERLAPPED overlapped, Io io) {
  // OffsetHigh 1 and Offset 0x10 make 0x100000010. Without an OVERLAPPED the offset is -1, which
  // tells `io` to use the descriptor's own file position.
  off_t offset =
      overlapped ? static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset) : -1;
  size_t done = 0;
  // A successful system call does not reset errno, so a value left by earlier code would look like
  // a failure of this transfer.
  errno = 0;
  while (done < count) {
    const ssize_t n = io(fd, done, count - done, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // For a read this is the end of the file. For a write it leaves the count short with no error,
    // which WriteFile reports as ERROR_DISK_FULL.
    if (n == 0) break;
    done += static_cast<size_t>(n);
    // Only explicit offsets advance here; -1 must stay as it is. Of 100 bytes at offset 4096, a
    // first call that moves 60 leaves 40 to do at offset 4156.
    if (offset >= 0) offset += n;
  }
  return done;
}

// The transfer has already ended when this runs, so it only records the result. The event is set
// last: a thread it wakes must find the byte count in place. Failed transfers return before
// reaching this and leave the structure as it was.
void CompleteOverlapped(LPOVERLAPPED overlapped, size_t bytes) {
  if (!overlapped) return;
  overlapped->Internal = 0;
  overlapped->InternalHigh = bytes;
  if (overlapped->hEvent) SetEvent(overlapped->hEvent);
}

// Looks at the generic rights only. GENERIC_READ with GENERIC_WRITE gives O_RDWR; a request with
// neither, such as an access of 0 to query a file, opens read-only because open() needs some
// access mode.
int OpenFlags(DWORD access) {
  const bool read = (access & (GENERIC_READ | GENERIC_ALL)) != 0;
  const bool write = (access & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  return write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
}

// Copies the bytes of `in` to `out`; answers 0 or the errno of the failure.
int CopyBytes(int in, int out) {
  std::vector<char> buffer(kCopyBufferBytes);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    // write() may take fewer bytes than offered, so the rest of the block goes out before the next
    // read overwrites the buffer.
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = write(out, buffer.data() + written, static_cast<size_t>(n - written));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += w;
    }
  }
}

// CopyFileW on UTF-8 paths; answers the Win32 error.
DWORD CopyFileNative(const std::string& from, const std::string& to, bool failIfExists) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return NativePath::ErrorFor(errno, from);
  struct stat source;
  fstat(in, &source);
  // open() with O_RDONLY succeeds on a folder, so folders have to be turned away explicitly.
  if (S_ISDIR(source.st_mode)) {
    close(in);
    return ERROR_ACCESS_DENIED;
  }
  struct stat target;
  if (stat(to.c_str(), &target) == 0) {
    // Device and inode numbers identify the file itself, so the same file reached through a hard
    // link, a symbolic link or another spelling of the path is recognised too.
    if (failIfExists || (target.st_dev == source.st_dev && target.st_ino == source.st_ino)) {
      close(in);
      return failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION;  // never truncate the source
    }
  }
  // O_EXCL also refuses a target that appeared after the stat above. That case comes back as
  // EEXIST and gets the same error as one seen by stat.
  const int out =
      open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC), source.st_mode & 07777);
  if (out < 0) {
    const int err = errno;
    close(in);
    return err == EEXIST ? static_cast<DWORD>(ERROR_FILE_EXISTS) : NativePath::ErrorFor(err, to);
  }
  int err = CopyBytes(in, out);
  if (err == 0) {
    // The mode given to open() is reduced by the umask, and ignored when the target already
    // existed, so the permissions are set again here.
    fchmod(out, source.st_mode & 07777);
    // The times must come after the last write, which would itself move the modification time.
    const timespec times[2] = {source.st_atim, source.st_mtim};  // Windows keeps the write time
    futimens(out, times);
  }
  // Some file systems report a failed write only at close, so its result counts, but an earlier
  // error is the one kept.
  if (close(out) != 0 && err == 0) err = errno;
  close(in);
  // A partial copy is not left behind. A target that existed before is lost as well, since opening
  // it had already emptied it.
  if (err != 0) {
    unlink(to.c_str());
    return Win32ErrorFromErrno(err);
  }
  return ERROR_SUCCESS;
}

// Windows' wildcard match on one name: '*' any run, '?' one unit, case-insensitive.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
  // `star` is the position of the latest '*' in the pattern, and `resume` is where in the name the
  // text after its run starts. Until a '*' has been met, any mismatch is final.
  size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || WCharToLower(pattern[p]) == WCharToLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      // Lets the latest '*' swallow one more unit and tries the rest again. With "*ab" against
      // "aab", the star first takes nothing, 'b' then fails on the second 'a', and after one step
      // back with the star taking "a", "ab" matches. Earlier stars never need revisiting, as the
      // latest one can absorb whatever they could have.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// A trailing ".*" also matches names without an extension ("*.*" matches every name).
bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
  // "*.*" does not match "README" directly, as there is no dot. With the ".*" cut off, the pattern
  // is "*" and matches. In the same way "movie.*" finds "movie".
  if (Matches(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
         Matches(pattern.substr(0, pattern.size() - 2), name);
}

// Clears the whole structure first, so fields not set here read as zero. The creation time is
// filled from st_ctim, the last change of the inode, as struct stat has no time of creation.
// Folders report size 0 whatever st_size says.
void FillFindData(const FoundEntry& entry, LPWIN32_FIND_DATAW data) {
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = AttributesOf(entry.st, entry.name);
  data->ftCreationTime = ToFileTime(entry.st.st_ctim);
  data->ftLastAccessTime = ToFileTime(entry.st.st_atim);
  data->ftLastWriteTime = ToFileTime(entry.st.st_mtim);
  const uint64_t size = S_ISDIR(entry.st.st_mode) ? 0 : static_cast<uint64_t>(entry.st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  WStrCopy(data->cFileName, MAX_PATH, entry.name);
}

}  // namespace

// Opens or creates the file as the disposition asks, checks what was opened, and only then wraps
// the descriptor in a handle. The share mode, security attributes and template handle are ignored.
// Failure is INVALID_HANDLE_VALUE, not null, with the last error set; until the FileObject exists,
// each failing return has to close the descriptor itself.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE) {
  const std::string path = NativePath::From(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // O_NONBLOCK only for the open itself: opening a FIFO for reading would otherwise wait
  // for a writer forever (a pipe named like a video in a scanned folder). It is cleared
  // again below, so reads and writes block as usual.
  int flags = OpenFlags(dwDesiredAccess) | O_CLOEXEC | O_NONBLOCK;
  // With O_DSYNC each write returns only once its data has been handed to the storage device.
  if (dwFlagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  // Matters only when the open creates the file, and the umask then takes bits away. The
  // descriptor that creates a 0444 file can still write to it.
  const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  bool existed = false;
  bool truncate = false;  // CREATE_ALWAYS found the file: cut it to nothing once open
  int fd = -1;
  switch (dwCreationDisposition) {
    case CREATE_NEW:
      fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Trying an exclusive create first shows whether the file was already there, which a plain
      // O_CREAT would hide. The caller is told through ERROR_ALREADY_EXISTS at the end.
      fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) {
        existed = true;
        fd = open(path.c_str(), flags);
        truncate = dwCreationDisposition == CREATE_ALWAYS;
      }
      break;
    case OPEN_EXISTING:
      fd = open(path.c_str(), flags);
      break;
    case TRUNCATE_EXISTING:
      // POSIX leaves O_TRUNC on a read-only open unspecified, so write access is demanded before
      // anything is opened.
      if (!(dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      fd = open(path.c_str(), flags | O_TRUNC);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if (fd < 0) {
    SetLastError(NativePath::ErrorFor(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  // A read-only open() succeeds on a folder, but Win32 hands out folder handles only with
  // FILE_FLAG_BACKUP_SEMANTICS.
  if (known && S_ISDIR(st.st_mode) && !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Only a file with something in it is cut, not by O_TRUNC at every open: ext4 takes a
  // truncation to nothing for a file being rewritten in place and writes all of it out at
  // close, in the closing thread. An output claimed as an empty temporary and then opened
  // for writing paid that on every task: 0.17 s in close for a 673 MB remux.
  if (truncate && (!known || (S_ISREG(st.st_mode) && st.st_size > 0)) && ftruncate(fd, 0) != 0) {
    // Saved first, because close() may overwrite errno.
    const int error = errno;
    close(fd);
    SetLastError(NativePath::ErrorFor(error, path));
    return INVALID_HANDLE_VALUE;
  }
  std::string deleteOnClose;
  if (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) {
    // The file is removed only when the object dies, and the current folder may have changed by
    // then, so the path is made absolute now. If realpath fails, the path is kept as it was given.
    char* absolute = realpath(path.c_str(), nullptr);
    deleteOnClose = absolute ? absolute : path;
    free(absolute);
  }
  HANDLE handle = HandleTable::Insert(std::make_shared<FileObject>(fd, std::move(deleteOnClose)));
  // The last error is set on success too: ERROR_ALREADY_EXISTS is how a caller of CREATE_ALWAYS or
  // OPEN_ALWAYS learns that the file was not new.
  const bool reportExisting =
      existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Reads until the request is filled, the file ends or an error occurs. The end of the file is not
// a failure: with 100 bytes left, a request for 4096 answers TRUE and a count of 100, and the next
// one TRUE and 0.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!lpBuffer && nNumberOfBytesToRead) return Fail(ERROR_INVALID_PARAMETER);
  auto* bytes = static_cast<char*>(lpBuffer);
  const size_t done =
      Transfer(file->fd(), nNumberOfBytesToRead, lpOverlapped, [bytes](int fd, size_t at, size_t count, off_t offset) {
        // pread leaves the file position alone, while read moves it; so calls with an OVERLAPPED
        // do not disturb those without.
        return offset >= 0 ? pread(fd, bytes + at, count, offset) : read(fd, bytes + at, count);
      });
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(done);
  if (errno != 0) return Fail(IoError(errno));
  CompleteOverlapped(lpOverlapped, done);
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (!lpBuffer && nNumberOfBytesToWrite) return Fail(ERROR_INVALID_PARAMETER);
  const auto* bytes = static_cast<const char*>(lpBuffer);
  const size_t done =
      Transfer(file->fd(), nNumberOfBytesToWrite, lpOverlapped, [bytes](int fd, size_t at, size_t count, off_t offset) {
        return offset >= 0 ? pwrite(fd, bytes + at, count, offset) : write(fd, bytes + at, count);
      });
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  // Unlike a read, a short write is a failure. The count stored above still tells the caller how
  // much was written.
  if (done < nNumberOfBytesToWrite) return Fail(errno != 0 ? IoError(errno) : static_cast<DWORD>(ERROR_DISK_FULL));
  CompleteOverlapped(lpOverlapped, done);
  return TRUE;
}

BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  // Indexed by FILE_BEGIN, FILE_CURRENT and FILE_END (0, 1, 2). The check below keeps larger
  // values out of the table; the parameter is unsigned, so it cannot be negative.
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (dwMoveMethod > FILE_END) return Fail(ERROR_INVALID_PARAMETER);
  const off_t position = lseek(file->fd(), static_cast<off_t>(liDistanceToMove.QuadPart), kWhence[dwMoveMethod]);
  // The method is known to be valid here, so EINVAL means that the new position would lie before
  // the start of the file.
  if (position < 0) return Fail(errno == EINVAL ? static_cast<DWORD>(ERROR_NEGATIVE_SEEK) : Win32ErrorFromErrno(errno));
  if (lpNewFilePointer) lpNewFilePointer->QuadPart = position;
  return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  LARGE_INTEGER distance;
  // With a high half, the low half must be taken as unsigned: high 0 and low 0x80000000 mean
  // 2147483648, and sign extension would spoil the upper bits. High -1 with low -16 gives -16.
  // Without a high half, the distance is a plain signed 32-bit number.
  distance.QuadPart =
      lpDistanceToMoveHigh
          ? static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                  static_cast<uint32_t>(lDistanceToMove))
          : lDistanceToMove;
  LARGE_INTEGER position;
  if (!SetFilePointerEx(hFile, distance, &position, dwMoveMethod)) return INVALID_SET_FILE_POINTER;
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = position.HighPart;
  SetLastError(ERROR_SUCCESS);  // tells a position of 0xFFFFFFFF from a failure
  return position.LowPart;
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  struct stat st;
  if (fstat(file->fd(), &st) != 0) return Fail(Win32ErrorFromErrno(errno));
  lpFileSize->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size.HighPart);
  // A size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE; only the cleared last error
  // tells the two apart.
  SetLastError(ERROR_SUCCESS);
  return size.LowPart;
}

BOOL SetEndOfFile(HANDLE hFile) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  // Moving by 0 from the current position just asks where it is. The file is then cut there, or
  // extended with zero bytes if the position lies past its end.
  const off_t position = lseek(file->fd(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(file->fd(), position) != 0) return Fail(IoError(errno));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto file = LookupFile(hFile);
  if (!file) return FALSE;
  if (fsync(file->fd()) != 0 && errno != EINVAL) return Fail(IoError(errno));  // EINVAL: nothing to sync
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  const std::string path = NativePath::From(lpFileName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (unlink(path.c_str()) != 0) return Fail(NativePath::ErrorFor(errno, path));
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  const std::string from = NativePath::From(lpExistingFileName);
  const std::string to = NativePath::From(lpNewFileName);
  if (from.empty() || to.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  struct stat source;
  // lstat, not stat: rename moves a symbolic link itself, and a link whose target is gone still
  // occupies its name.
  if (lstat(from.c_str(), &source) != 0) return Fail(NativePath::ErrorFor(errno, from));
  const bool replace = (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0;
  struct stat target;
  const bool targetExists = lstat(to.c_str(), &target) == 0;
  if (targetExists && replace && (S_ISDIR(source.st_mode) || S_ISDIR(target.st_mode))) {
    return Fail(ERROR_ACCESS_DENIED);  // Windows replaces files only
  }
  // Plain rename replaces an existing target without asking. RENAME_NOREPLACE makes the kernel
  // check and rename in one step and fail with EEXIST.
  int result = replace ? rename(from.c_str(), to.c_str())
                       : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (result != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {  // file system without no-replace
    if (targetExists) return Fail(ERROR_ALREADY_EXISTS);
    result = rename(from.c_str(), to.c_str());
  }
  if (result == 0) return TRUE;
  const int err = errno;
  if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
  // rename cannot cross file systems. The fallback copies and then deletes, for regular files
  // only, and passes `!replace` on so that an existing target is still refused.
  if (err == EXDEV && (dwFlags & MOVEFILE_COPY_ALLOWED) && S_ISREG(source.st_mode)) {
    const DWORD error = CopyFileNative(from, to, !replace);
    if (error != ERROR_SUCCESS)
      return Fail(error == ERROR_FILE_EXISTS ? static_cast<DWORD>(ERROR_ALREADY_EXISTS) : error);
    // The source goes only after the copy has succeeded, so a failed copy costs no data.
    if (unlink(from.c_str()) != 0) {
      const int unlinkErr = errno;
      unlink(to.c_str());  // a move leaves one copy, not two
      return Fail(Win32ErrorFromErrno(unlinkErr));
    }
    return TRUE;
  }
  // lstat found the source earlier, so ENOENT here points to the folder of the target.
  return Fail(err == ENOENT ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : Win32ErrorFromErrno(err));
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail with
  // ERROR_ALREADY_EXISTS.
  return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  const std::string from = NativePath::From(lpExistingFileName);
  const std::string to = NativePath::From(lpNewFileName);
  if (from.empty() || to.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  const DWORD error = CopyFileNative(from, to, bFailIfExists != FALSE);
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  const std::string path = NativePath::From(lpPathName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (mkdir(path.c_str(), 0777) != 0) {
    // mkdir creates one level only; ENOENT means that a parent folder is missing.
    return Fail(errno == ENOENT ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : Win32ErrorFromErrno(errno));
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  const std::string path = NativePath::From(lpPathName);
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (rmdir(path.c_str()) != 0) {
    const int err = errno;
    // POSIX lets rmdir report a folder that still has entries with either of these codes.
    if (err == ENOTEMPTY || err == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    if (err == ENOTDIR) return Fail(ERROR_DIRECTORY);
    return Fail(NativePath::ErrorFor(err, path));
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  const std::string path = NativePath::From(lpFileName);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(NativePath::ErrorFor(errno, path));
    return INVALID_FILE_ATTRIBUTES;
  }
  // The mode comes from the target of a symbolic link, but the hidden attribute goes by the name
  // the caller passed.
  return AttributesOf(st, PathFileName(lpFileName));
}

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFileName[0] || !lpFindFileData) {
    SetLastError(!lpFindFileData ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string_view path(lpFileName);
  const size_t slash = PathLastSlash(path);
  const std::u16string pattern(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
  const std::string folder = slash == std::u16string_view::npos ? "."
                             : slash == 0                       ? "/"
                                                                : WideToNative(path.substr(0, slash));
  // A path that ends in a slash names a folder but nothing to look for in it.
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    const int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : Win32ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<FoundEntry> entries;
  while (const dirent* entry = readdir(dir)) {
    FoundEntry found;
    found.name = NativeToWide(entry->d_name);
    // "." and ".." take the same test as other names, so "*" returns them where readdir lists
    // them.
    if (!MatchesPattern(pattern, found.name)) continue;
    // The first call follows a symbolic link. The second describes the link itself, so that a
    // broken link is still listed.
    if (fstatat(dirfd(dir), entry->d_name, &found.st, 0) != 0 &&
        fstatat(dirfd(dir), entry->d_name, &found.st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // vanished since it was listed
    }
    entries.push_back(std::move(found));
  }
  closedir(dir);
  if (entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A stable order, as a Windows file system lists names: alphabetical, ignoring case.
  std::sort(entries.begin(), entries.end(), [](const FoundEntry& a, const FoundEntry& b) {
    const int c = WStrCmpI(a.name, b.name);
    // Names that differ only in case compare equal above; comparing the exact units gives them a
    // fixed order too.
    return c != 0 ? c < 0 : a.name < b.name;
  });
  auto search = std::make_shared<FindObject>(std::move(entries));
  // The list is not empty here, so Next() cannot be null. This uses up the first entry, and
  // FindNextFileW goes on with the second.
  FillFindData(*search->Next(), lpFindFileData);
  SetLastError(ERROR_SUCCESS);
  return HandleTable::Insert(search);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto search = HandleTable::LookupAs<FindObject>(hFindFile);
  if (!search) return Fail(ERROR_INVALID_HANDLE);
  const FoundEntry* entry = search->Next();
  // ERROR_NO_MORE_FILES marks the normal end of a search, and the caller's structure is left
  // unchanged.
  if (!entry) return Fail(ERROR_NO_MORE_FILES);
  FillFindData(*entry, lpFindFileData);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  // The handle is removed only if it is a search, so a handle of another kind is refused rather
  // than closed.
  if (!HandleTable::LookupAs<FindObject>(hFindFile)) return Fail(ERROR_INVALID_HANDLE);
  HandleTable::Remove(hFindFile);
  return TRUE;
}

namespace {

// statvfs of an existing path (null: the current directory); answers the Win32 error.
DWORD FileSystemOf(LPCWSTR path, struct statvfs& fs) {
  const std::string native = path && path[0] ? NativePath::From(path) : std::string(".");
  if (statvfs(native.c_str(), &fs) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : Win32ErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

}  // namespace

BOOL GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName, PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                         PULARGE_INTEGER lpTotalNumberOfBytes, PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
  struct statvfs fs;
  const DWORD error = FileSystemOf(lpDirectoryName, fs);
  if (error != ERROR_SUCCESS) return Fail(error);
  // statvfs counts blocks in units of f_frsize; f_bsize stands in when a file system reports 0
  // there.
  const uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  // f_bavail leaves out the blocks reserved for privileged users, while f_bfree below includes
  // them, so the two free sizes may differ.
  if (lpFreeBytesAvailableToCaller) lpFreeBytesAvailableToCaller->QuadPart = fs.f_bavail * unit;
  if (lpTotalNumberOfBytes) lpTotalNumberOfBytes->QuadPart = fs.f_blocks * unit;
  if (lpTotalNumberOfFreeBytes) lpTotalNumberOfFreeBytes->QuadPart = fs.f_bfree * unit;
  return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
  struct statvfs fs;
  const DWORD error = FileSystemOf(lpRootPathName, fs);
  if (error != ERROR_SUCCESS) return Fail(error);
  constexpr uint64_t kSector = 512;
  uint64_t cluster = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  // A cluster holds at least one sector; otherwise the sectors per cluster would come out as 0.
  if (cluster < kSector) cluster = kSector;
  uint64_t freeClusters = fs.f_bavail * (fs.f_frsize ? fs.f_frsize : fs.f_bsize) / cluster;
  uint64_t totalClusters = fs.f_blocks * (fs.f_frsize ? fs.f_frsize : fs.f_bsize) / cluster;
  // The counts must fit a DWORD, so the cluster doubles while they halve, which keeps the product
  // the same but for rounding down. 32 TiB in 4096-byte units is 2^33 clusters; two rounds make it
  // 2^31 clusters of 16384 bytes, or 32 sectors each.
  while (totalClusters > 0xFFFFFFFFu || freeClusters > 0xFFFFFFFFu) {
    cluster *= 2;
    freeClusters /= 2;
    totalClusters /= 2;
  }
  if (lpSectorsPerCluster) *lpSectorsPerCluster = static_cast<DWORD>(cluster / kSector);
  if (lpBytesPerSector) *lpBytesPerSector = static_cast<DWORD>(kSector);
  if (lpNumberOfFreeClusters) *lpNumberOfFreeClusters = static_cast<DWORD>(freeClusters);
  if (lpTotalNumberOfClusters) *lpTotalNumberOfClusters = static_cast<DWORD>(totalClusters);
  return TRUE;
}

DWORD GetCompressedFileSizeW(LPCWSTR lpFileName, LPDWORD lpFileSizeHigh) {
  if (lpFileSizeHigh) *lpFileSizeHigh = 0;
  const std::string path = NativePath::From(lpFileName);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) {
    SetLastError(path.empty() ? static_cast<DWORD>(ERROR_PATH_NOT_FOUND) : NativePath::ErrorFor(errno, path));
    return INVALID_FILE_SIZE;
  }
  // This is the space allocated on disk, not the length: a sparse file may report far less than
  // GetFileSize. 8 blocks give 4096 bytes.
  const uint64_t size = static_cast<uint64_t>(st.st_blocks) * 512;  // st_blocks counts 512-byte units
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

int _waccess(const WCHAR* path, int mode) {
  // Indexed by `mode`: 0 tests existence, 2 writing, 4 reading, 6 both. The odd values hold -1 and
  // are refused with EINVAL. As a C runtime function, this reports through errno and not through
  // the last error.
  static const int kModes[] = {F_OK, -1, W_OK, -1, R_OK, -1, R_OK | W_OK};
  if (!path || mode < 0 || mode > 6 || kModes[mode] < 0) {
    errno = EINVAL;
    return -1;
  }
  const std::string native = NativePath::From(path);
  if (native.empty()) {
    errno = ENOENT;
    return -1;
  }
  return access(native.c_str(), kModes[mode]) == 0 ? 0 : -1;
}
