#pragma once
// OrxByteSource: bounded random access to the bytes of an ORX file. Every read names its
// offset and length and fails, instead of reading anything, when the range is not wholly
// inside the source — the reader's only way to touch file bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OrxByteSource {
 public:
  virtual ~OrxByteSource() = default;
  virtual uint64_t Size() const = 0;
  // True when [offset, offset + length) lies inside the source and was read into `out`.
  bool ReadAt(uint64_t offset, void* out, size_t length) const;
  bool Contains(uint64_t offset, uint64_t length) const { return offset <= Size() && length <= Size() - offset; }

 protected:
  virtual bool ReadInside(uint64_t offset, void* out, size_t length) const = 0;
};

// A view of bytes in memory (not owned).
class OrxMemorySource : public OrxByteSource {
 public:
  OrxMemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit OrxMemorySource(const std::vector<uint8_t>& bytes) : OrxMemorySource(bytes.data(), bytes.size()) {}
  uint64_t Size() const override { return size_; }

 protected:
  bool ReadInside(uint64_t offset, void* out, size_t length) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// A file opened read-only; reads with pread, so large files are never loaded whole.
class OrxFileSource : public OrxByteSource {
 public:
  // Null with `error` set (path and reason) when the file cannot be opened.
  static std::unique_ptr<OrxFileSource> Open(const std::string& path, std::string& error);
  ~OrxFileSource() override;
  uint64_t Size() const override { return size_; }

 protected:
  bool ReadInside(uint64_t offset, void* out, size_t length) const override;

 private:
  OrxFileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  uint64_t size_;
};
