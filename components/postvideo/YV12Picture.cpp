#include "components/postvideo/YV12Picture.h"

#include <cstring>
#include <limits>

std::optional<size_t> YV12BufferSize(int stride, int height) {
  if (stride <= 0 || height <= 0) return std::nullopt;
  const uint64_t luma = uint64_t(stride) * uint64_t(height);
  const uint64_t chroma = uint64_t((stride + 1) / 2) * uint64_t((height + 1) / 2);
  const uint64_t total = luma + 2 * chroma;
  if (total > uint64_t(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return size_t(total);
}

std::optional<YV12Picture> ViewYV12(uint8_t* data, size_t size, int stride, int width, int height) {
  if (!data || width <= 0 || width > stride) return std::nullopt;
  const std::optional<size_t> need = YV12BufferSize(stride, height);
  if (!need || *need > size) return std::nullopt;
  YV12Picture p;
  p.width = width;
  p.height = height;
  p.yStride = stride;
  p.cStride = (stride + 1) / 2;
  p.y = data;
  p.v = data + size_t(stride) * size_t(height);
  p.u = p.v + size_t(p.cStride) * size_t((height + 1) / 2);
  return p;
}

void OwnedYV12Picture::Reset(int width, int height) {
  const size_t luma = size_t(width) * size_t(height);
  const size_t chroma = size_t(width / 2) * size_t(height / 2);
  bytes_.assign(luma + 2 * chroma, 0);
  std::memset(bytes_.data() + luma, 128, 2 * chroma);
  view_ = *ViewYV12(bytes_.data(), bytes_.size(), width, width, height);
}
