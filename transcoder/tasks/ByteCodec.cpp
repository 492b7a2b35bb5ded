/*
 * Turns integers, raw blocks and UTF-16 strings into a growing byte vector and back, least
 * significant byte first whatever the host's byte order. The multi-byte integer writes end in U8.
 * On the reading side Take checks the bounds and moves the position, so the typed reads decode
 * only bytes it has granted.
 */
#include "transcoder/tasks/ByteCodec.h"

#include <cstring>

void ByteWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void ByteWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}

void ByteWriter::I64(int64_t v) {
  // Shifting the unsigned copy writes a negative value as its two's complement pattern: -2 gives
  // FE and then seven FF bytes.
  const uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(u >> (8 * i)));
}

void ByteWriter::Raw(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

void ByteWriter::Units(const std::u16string& s) {
  for (char16_t c : s) U16(static_cast<uint16_t>(c));
}

void ByteWriter::String(const std::u16string& s) {
  U32(static_cast<uint32_t>(s.size() * 2));
  Units(s);
}

bool ByteReader::Take(size_t n, const uint8_t*& at) {
  // Comparing with the bytes left, not pos_ + n with size_, keeps a huge stored count from
  // overflowing the sum; pos_ never passes size_, so the subtraction cannot wrap.
  if (failed_ || n > size_ - pos_) {
    failed_ = true;
    return false;
  }
  at = data_ + pos_;
  pos_ += n;
  return true;
}

bool ByteReader::U8(uint8_t& v) {
  const uint8_t* p;
  if (!Take(1, p)) return false;
  v = p[0];
  return true;
}

bool ByteReader::U16(uint16_t& v) {
  const uint8_t* p;
  if (!Take(2, p)) return false;
  v = static_cast<uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool ByteReader::U32(uint32_t& v) {
  const uint8_t* p;
  if (!Take(4, p)) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return true;
}

bool ByteReader::I32(int32_t& v) {
  uint32_t u;
  if (!U32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool ByteReader::I64(int64_t& v) {
  const uint8_t* p;
  if (!Take(8, p)) return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
  v = static_cast<int64_t>(u);
  return true;
}

bool ByteReader::Raw(void* out, size_t size) {
  const uint8_t* p;
  if (!Take(size, p)) return false;
  std::memcpy(out, p, size);
  return true;
}

bool ByteReader::String(std::u16string& s) {
  uint32_t n;
  const uint8_t* p;
  if (!U32(n) || !Take(n, p)) return false;
  // With n = 5 this keeps two units; Take has already consumed the fifth byte.
  s.resize(n / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  return true;
}
