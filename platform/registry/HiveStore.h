// One hive on disk: the file "<hive>.reg" in the store directory, its lock file
// "<hive>.reg.lock" beside it, and this process's cached parse of it.
//
// How it works
//
// Readers never lock. Every change replaces the whole file by rename, so a reader that
// opens the file sees one complete version, old or new. Read() stats the file and keeps
// the cached parse while the file's identity (device, inode, size, mtime, ctime) is the
// one it was parsed from; a rename by any process gives the file a new inode, so changes
// of other processes are seen by the next read. Finished hives are shared read-only
// (shared_ptr<const RegKey>), so a reader keeps a consistent snapshot however long it
// looks at it.
//
// A change (Modify) is one transaction:
//   1. take this process's write mutex, then an exclusive flock on the lock file (other
//      processes), creating the directory and the lock file when missing;
//   2. read and parse the hive file as it is now, never the cache, so that nothing
//      another process wrote is lost;
//   3. apply the change in memory; if it failed or changed nothing, stop here;
//   4. write the new text to "<hive>.reg.tmp", fsync it, rename it over "<hive>.reg";
//   5. publish the new parse as the cache, release the lock.
// A writer killed anywhere in 1..5 leaves either the old or the new complete file (a
// stale temporary file is truncated by the next writer); the kernel drops its flock.
// The lock file is never deleted: deleting it would let two writers lock different files.
//
// If the existing file cannot be read (other than missing), the change fails and the file
// is left alone. If it had lines that could not be parsed, its bytes are copied to
// "<hive>.reg.bak" before the rewrite drops them.
#pragma once

#include "platform/kernel/WinTypes.h"
#include "platform/registry/RegKey.h"

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class HiveStore {
 public:
  // hiveName: "HKEY_CURRENT_USER" or "HKEY_CLASSES_ROOT"; also the file's base name.
  explicit HiveStore(std::u16string hiveName);

  const std::u16string& Name() const { return name_; }

  // The hive as stored in dir now; an empty hive when the file is missing or unreadable.
  std::shared_ptr<const RegKey> Read(const std::string& dir);

  // A change to the hive's root. It answers a Win32 code and sets *changed when it
  // changed anything; only then is the file rewritten.
  using Change = std::function<LONG(RegKey& root, bool* changed)>;

  // Runs change as one transaction on the hive in dir (see above). Answers the change's
  // code, or the Win32 error of the directory, lock, read or write that failed.
  LONG Modify(const std::string& dir, const Change& change);

 private:
  // Identity of one version of the hive file.
  struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileStamp& other) const;
  };
  static FileStamp StampOf(const struct stat& st);

  std::string FilePath(const std::string& dir) const;
  void Publish(const std::string& dir, const FileStamp& stamp, std::shared_ptr<const RegKey> root);
  // Reads the file into *bytes; ENOENT gives empty bytes and success. Answers an errno.
  static int ReadFile(const std::string& path, std::string* bytes, FileStamp* stamp);
  LONG WriteFile(const std::string& dir, const std::string& text) const;

  const std::u16string name_;
  const std::string fileName_;  // UTF-8 name + ".reg"

  // Lock order: writeMutex_, then the flock of the lock file, then cacheMutex_.
  std::mutex writeMutex_;  // one writer of this hive at a time in this process
  std::mutex cacheMutex_;  // protects cacheDir_, cacheStamp_, cache_
  std::string cacheDir_;
  FileStamp cacheStamp_;
  std::shared_ptr<const RegKey> cache_;
};
