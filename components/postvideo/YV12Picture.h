// A view of a YV12 picture in a sample buffer: the luma plane, then the V plane, then the U
// plane, each chroma plane half as wide and half as high (rounded up) as the luma plane.
// The view owns nothing; the sample (or the vector of an intermediate picture) does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct YV12Picture {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int width = 0;  // visible pixels
  int height = 0;
  int yStride = 0;  // bytes per luma row
  int cStride = 0;  // bytes per chroma row

  int ChromaWidth() const { return (width + 1) / 2; }
  int ChromaHeight() const { return (height + 1) / 2; }
};

// Copies the visible pixels of `src` into `dst` (same size).
void CopyYV12(const YV12Picture& src, const YV12Picture& dst);

// Bytes a YV12 buffer with the given luma stride and height needs; nothing when the numbers
// are out of range (negative, or over 2^31).
std::optional<size_t> YV12BufferSize(int stride, int height);

// The view of `data` as a YV12 buffer of `stride` x `height` whose visible part is `width`
// pixels wide; nothing when the buffer (`size` bytes) is too small or the numbers are bad.
std::optional<YV12Picture> ViewYV12(uint8_t* data, size_t size, int stride, int width, int height);

// A picture with storage of its own, laid out for libswscale: rows aligned to 64 bytes and
// every plane followed by a spare row, since swscale's vector code may write past the end
// of a row (and so past the end of a tightly sized plane).
class OwnedYV12Picture {
 public:
  OwnedYV12Picture() = default;
  // Allocates a black picture; width and height are positive.
  void Reset(int width, int height);
  const YV12Picture& View() const { return view_; }
  bool Empty() const { return bytes_.empty(); }

 private:
  std::vector<uint8_t> bytes_;
  YV12Picture view_;
};
