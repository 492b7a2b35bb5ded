/*
 * Checks the range of a read once in ReadAt, then hands it to the source's own ReadInside, which
 * copies from memory or loops over pread and so can rely on a non-empty range inside Size().
 */
#include "tools/orxinfo/OrxByteSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

bool OrxByteSource::ReadAt(uint64_t offset, void* out, size_t length) const {
  if (!Contains(offset, length)) return false;
  return length == 0 || ReadInside(offset, out, length);
}

bool OrxMemorySource::ReadInside(uint64_t offset, void* out, size_t length) const {
  std::memcpy(out, data_ + offset, length);
  return true;
}

std::unique_ptr<OrxFileSource> OrxFileSource::Open(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file: " + path;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<OrxFileSource>(new OrxFileSource(fd, uint64_t(st.st_size)));
}

OrxFileSource::~OrxFileSource() { ::close(fd_); }

bool OrxFileSource::ReadInside(uint64_t offset, void* out, size_t length) const {
  auto* p = static_cast<uint8_t*>(out);
  while (length > 0) {
    const ssize_t n = ::pread(fd_, p, length, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // pread answers 0 at end of file, which here means the file has become shorter since Open took
    // its size; the read then fails with part of out already written.
    if (n <= 0) return false;
    p += n;
    offset += uint64_t(n);
    length -= size_t(n);
  }
  return true;
}
