// A view of a YV12 picture in a sample buffer: the luma plane, then the V plane, then the U
// plane, each chroma plane half as wide and half as high (rounded up) as the luma plane.
// The view owns nothing; the sample (or the vector of an intermediate picture) does.
//
// A buffer may hold more rows than the picture shows (a decoder's frame keeps the rows its
// codec pads to: |biHeight| rows, rcSource the visible part), so the planes lie `rows`
// apart, not `height`.
//
// Padded rows: libswscale's vector code stores whole vectors, up to the next 64-byte
// boundary past a row's last pixel. A picture whose luma and chroma strides reach that
// boundary (PaddedStride) can take swscale's output straight into its rows; one whose rows
// are tight needs an intermediate picture.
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

// Bytes per luma row of a picture `width` pixels wide whose every row (luma and chroma)
// starts on a 64-byte boundary and ends at or past the next one: a multiple of 128, as the
// chroma rows have half of it.
int PaddedStride(int width);

// True when swscale may write `p` straight (its rows reach the next 64-byte boundary).
bool HasPaddedRows(const YV12Picture& p);

// Copies the visible pixels of `src` into `dst` (same size).
void CopyYV12(const YV12Picture& src, const YV12Picture& dst);

// Bytes a YV12 buffer with the given luma stride and rows needs; nothing when the numbers
// are out of range (negative, or over 2^31).
std::optional<size_t> YV12BufferSize(int stride, int rows);

// The view of `data` as a YV12 buffer of `stride` x `rows` whose visible part is the top
// left `width` x `height`; nothing when the buffer (`size` bytes) is too small or the
// numbers are bad.
std::optional<YV12Picture> ViewYV12(uint8_t* data, size_t size, int stride, int rows, int width, int height);
// The same for a buffer of exactly the visible rows.
inline std::optional<YV12Picture> ViewYV12(uint8_t* data, size_t size, int stride, int width, int height) {
  return ViewYV12(data, size, stride, height, width, height);
}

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
