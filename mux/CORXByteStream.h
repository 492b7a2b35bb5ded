#pragma once
// CORXByteStream: where the ORX writer puts its bytes. Only WriteAt is used; the two
// reserved slots keep the interface's slot order.
#include <cstdint>

class CORXByteStream {
 public:
  virtual int64_t Reserved0() = 0;
  virtual int32_t Reserved1(int32_t, int32_t, int32_t, int32_t) = 0;
  // Writes `length` bytes at file offset `offset`. The data stays owned by the caller and
  // is valid only during the call. The writer ignores the result.
  virtual int32_t WriteAt(uint64_t offset, int32_t length, const uint8_t* data) = 0;

 protected:
  ~CORXByteStream() = default;
};
