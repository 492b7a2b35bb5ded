// Little-endian byte writer and bounded reader for the binary files of task management.
// The reader never reads past its end: a read that does not fit fails, consumes nothing,
// and every later read fails too (a truncated file ends the record being read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v);
  void U32(uint32_t v);
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v);
  void Raw(const void* data, size_t size);
  // u32 byte count, then the UTF-16LE units without terminator.
  void String(const std::u16string& s);
  // The units alone, no count.
  void Units(const std::u16string& s);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool U8(uint8_t& v);
  bool U16(uint16_t& v);
  bool U32(uint32_t& v);
  bool I32(int32_t& v);
  bool I64(int64_t& v);
  bool Raw(void* out, size_t size);
  // u32 byte count n and n bytes; an odd n keeps the whole units.
  bool String(std::u16string& s);
  size_t Remaining() const { return failed_ ? 0 : size_ - pos_; }
  // Where the next read starts; after a failure, where the failed read started.
  size_t Offset() const { return pos_; }

 private:
  bool Take(size_t n, const uint8_t*& at);

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};
