/*
 * Works out where the three planes of a YV12 picture lie, over a caller's buffer or in storage of
 * its own, and copies between such layouts. The bounds are checked when a view is made, and the
 * copies rely on that. Borrowed buffers hold V before U while owned pictures hold U first, so go
 * by the plane pointers, not by their order in memory.
 */
#include "components/postvideo/YV12Picture.h"

#include <cstring>
#include <limits>

std::optional<size_t> YV12BufferSize(int stride, int rows) {
  if (stride <= 0 || rows <= 0) return std::nullopt;
  // Widened before multiplying, since the product of two ints can exceed 32 bits.
  const uint64_t luma = uint64_t(stride) * uint64_t(rows);
  const uint64_t chroma = uint64_t((stride + 1) / 2) * uint64_t((rows + 1) / 2);
  const uint64_t total = luma + 2 * chroma;
  if (total > uint64_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return size_t(total);
}

std::optional<YV12Picture> ViewYV12(uint8_t* data, size_t size, int stride, int rows, int width, int height) {
  if (!data || width <= 0 || width > stride || height <= 0 || height > rows) return std::nullopt;
  const std::optional<size_t> need = YV12BufferSize(stride, rows);
  if (!need || *need > size) return std::nullopt;
  YV12Picture p;
  p.width = width;
  p.height = height;
  p.yStride = stride;
  p.cStride = (stride + 1) / 2;
  p.y = data;
  // With stride 1920 and 1088 rows, V starts at 2088960 even if only 1080 rows are visible, and U
  // follows 960 * 544 = 522240 bytes later.
  p.v = data + size_t(stride) * size_t(rows);
  p.u = p.v + size_t(p.cStride) * size_t((rows + 1) / 2);
  return p;
}

namespace {

constexpr size_t kRowAlignment = 64;  // the widest vector store swscale makes

size_t AlignRow(int width) { return (size_t(width) + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }

bool IsAligned(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p) % kRowAlignment == 0; }

void CopyPlane(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height) {
  for (int r = 0; r < height; ++r) std::memcpy(dst + size_t(r) * dstStride, src + size_t(r) * srcStride, width);
}

}  // namespace

// Aligns the chroma row and doubles it: width 1930 gives 965, then 1024, then 2048. Aligning the
// luma row alone would give 1984, whose half is no multiple of 64.
int PaddedStride(int width) { return int(AlignRow((width + 1) / 2)) * 2; }

bool HasPaddedRows(const YV12Picture& p) {
  return size_t(p.yStride) >= AlignRow(p.width) && size_t(p.cStride) >= AlignRow(p.ChromaWidth()) &&
         p.yStride % kRowAlignment == 0 && p.cStride % kRowAlignment == 0 && IsAligned(p.y) && IsAligned(p.u) &&
         IsAligned(p.v);
}

void CopyYV12(const YV12Picture& src, const YV12Picture& dst) {
  CopyPlane(src.y, src.yStride, dst.y, dst.yStride, dst.width, dst.height);
  CopyPlane(src.u, src.cStride, dst.u, dst.cStride, dst.ChromaWidth(), dst.ChromaHeight());
  CopyPlane(src.v, src.cStride, dst.v, dst.cStride, dst.ChromaWidth(), dst.ChromaHeight());
}

void OwnedYV12Picture::Reset(int width, int height) {
  YV12Picture& p = view_;
  p.width = width;
  p.height = height;
  const size_t yStride = AlignRow(width), cStride = AlignRow(p.ChromaWidth());
  const size_t yBytes = yStride * size_t(height + 1), cBytes = cStride * size_t(p.ChromaHeight() + 1);
  bytes_.assign(yBytes + 2 * cBytes, 0);
  // 128 is neutral chroma; left at zero, the picture would be green instead of black.
  std::memset(bytes_.data() + yBytes, 128, 2 * cBytes);
  p.yStride = int(yStride);
  p.cStride = int(cStride);
  p.y = bytes_.data();
  p.u = p.y + yBytes;
  p.v = p.u + cBytes;
}
