/*
 * Loads, changes and replaces a hive kept as a text file, with the last parse cached in front.
 * Read goes from stat to the cache and, on a miss, through ReadFile and the parser to Publish.
 * Modify locks, reads the file afresh, runs the caller's change on that private tree, then goes
 * through the writer and WriteFile to the same Publish. The file helpers hand errno values up, and
 * StoreError turns them into Win32 codes for Modify's caller.
 */
#include "platform/registry/HiveStore.h"

#include "platform/kernel/WString.h"
#include "platform/registry/RegTextParser.h"
#include "platform/registry/RegTextWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace {

// The Win32 code a caller of the registry expects for a failing file operation: a path
// that cannot be made is "path not found", a refusal of the system is "access denied".
LONG StoreError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    // ReadFile answers EISDIR for a directory, which open() accepts for reading, so that case ends
    // here too.
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    default:
      return LONG(Win32ErrorFromErrno(err));
  }
}

// mkdir -p with private permissions; answers an errno.
int MakeDirectories(const std::string& dir) {
  if (dir.empty()) return ENOENT;
  // Starting at 1 skips the root slash, and the step at dir.size() makes the last level: "/a/b"
  // makes "/a" at 2 and "/a/b" at 4.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (mkdir(part.c_str(), 0700) == 0) continue;
    // Saved before stat() can overwrite errno. EEXIST is also given for a plain file, hence the
    // check that the existing entry is a directory.
    const int err = errno;
    struct stat st;
    if (err != EEXIST) return err;
    if (stat(part.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  }
  return 0;
}

int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // write() may take fewer bytes than asked, so the loop resumes after those already written.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += size_t(n);
  }
  return 0;
}

// An exclusive flock on an open lock file, released when the object goes.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // closing the file releases the flock
  }
  // Answers an errno.
  int Acquire(const std::string& path) {
    // O_CLOEXEC matters for the lock: a descriptor inherited through exec would keep the flock
    // held after this process closed its own.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return errno;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace

bool HiveStore::FileStamp::operator==(const FileStamp& o) const {
  // ctime also catches a rewrite in place that keeps the size and sets mtime back.
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

HiveStore::FileStamp HiveStore::StampOf(const struct stat& st) {
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

HiveStore::HiveStore(std::u16string hiveName) : name_(std::move(hiveName)), fileName_(WideToUtf8(name_) + ".reg") {}

std::string HiveStore::FilePath(const std::string& dir) const { return dir + "/" + fileName_; }

std::shared_ptr<const RegKey> HiveStore::Read(const std::string& dir) {
  if (dir.empty()) return std::make_shared<const RegKey>();
  const std::string path = FilePath(dir);
  struct stat st;
  // A failed stat gives the default stamp, whose size of -1 no real file has. ReadFile gives a
  // missing file the same stamp, so its empty hive can be served from the cache too.
  const FileStamp now = stat(path.c_str(), &st) == 0 ? StampOf(st) : FileStamp{};
  {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (cache_ && cacheDir_ == dir && cacheStamp_ == now) return cache_;
  }
  std::string bytes;
  FileStamp stamp;
  // A read error is not published, so the next call tries the file again. The stamp published
  // below comes from the opened file, not from the stat above, so a rename in between cannot label
  // old contents as new.
  if (ReadFile(path, &bytes, &stamp) != 0) return std::make_shared<const RegKey>();
  auto root = std::make_shared<const RegKey>(RegTextParser::Parse(bytes, name_).root);
  Publish(dir, stamp, root);
  return root;
}

LONG HiveStore::Modify(const std::string& dir, const Change& change) {
  std::lock_guard<std::mutex> writer(writeMutex_);
  if (const int err = MakeDirectories(dir)) return StoreError(err);
  FileLock fileLock;
  if (const int err = fileLock.Acquire(FilePath(dir) + ".lock")) return StoreError(err);

  std::string bytes;
  FileStamp stamp;
  // A missing file reads as empty text, so the first change starts from an empty hive.
  if (const int err = ReadFile(FilePath(dir), &bytes, &stamp)) return StoreError(err);
  RegTextParseResult parsed = RegTextParser::Parse(bytes, name_);

  bool changed = false;
  const LONG result = change(parsed.root, &changed);
  if (result != ERROR_SUCCESS || !changed) return result;

  if (parsed.droppedLines > 0) {
    // Best effort: the copy only keeps hand-edited text that the rewrite will drop.
    const std::string bak = FilePath(dir) + ".bak";
    const int fd = open(bak.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      WriteAll(fd, bytes);
      close(fd);
    }
  }
  const std::string text = RegTextWriter::Write(name_, parsed.root);
  if (const LONG err = WriteFile(dir, text)) return err;

  struct stat st;
  // The flock is still held, so another writer that takes it cannot replace the file between the
  // rename and this stat.
  const FileStamp written = stat(FilePath(dir).c_str(), &st) == 0 ? StampOf(st) : FileStamp{};
  Publish(dir, written, std::make_shared<const RegKey>(std::move(parsed.root)));
  return ERROR_SUCCESS;
}

// Swaps directory, stamp and tree together, so Read cannot pair one version's stamp with another's
// tree. Readers of the old tree keep it alive through their own shared_ptr.
void HiveStore::Publish(const std::string& dir, const FileStamp& stamp, std::shared_ptr<const RegKey> root) {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  cacheDir_ = dir;
  cacheStamp_ = stamp;
  cache_ = std::move(root);
}

int HiveStore::ReadFile(const std::string& path, std::string* bytes, FileStamp* stamp) {
  bytes->clear();
  *stamp = FileStamp{};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  struct stat st;
  int err = 0;
  // fstat describes the file being read, even if a rename has meanwhile put another one at the
  // path.
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EISDIR;
  } else {
    *stamp = StampOf(st);
    char buffer[64 * 1024];  // a typical hive is a few KiB: one or two reads
    while (true) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      bytes->append(buffer, size_t(n));
    }
  }
  close(fd);
  return err;
}

LONG HiveStore::WriteFile(const std::string& dir, const std::string& text) const {
  const std::string path = FilePath(dir);
  // The temporary file is in the hive's own directory because rename() cannot cross file systems.
  const std::string tmp = path + ".tmp";
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return StoreError(errno);
  int err = WriteAll(fd, text);
  // Synced before the rename, so that after a power loss the hive's name does not lead to data
  // that was never stored.
  if (err == 0 && fsync(fd) != 0) err = errno;
  // The file is closed in every case, but the first error is the one reported.
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(tmp.c_str());
    return StoreError(err);
  }
  return ERROR_SUCCESS;
}
