#include "components/decoder/PictureBufferPool.h"

#include <cstdint>

extern "C" {
#include <libavutil/mem.h>
}

namespace {

// Luma pitch is a multiple of this, so that chroma rows (half of it) start on 64-byte
// boundaries, the alignment libavcodec asks of every plane (its STRIDE_ALIGN with
// AVX-512) and what x264 and swscale read fastest.
constexpr int kPitchAlignment = 128;
constexpr uintptr_t kPlaneAlignment = 64;
// Rows beyond the picture: libavcodec decodes whole macroblock rows (16 or 32 rows for
// field pictures) and its chroma motion compensation reads up to 2 rows further
// (avcodec_align_dimensions2); 4 keeps the chroma row count whole.
constexpr int kRowAlignment = 32;
constexpr int kExtraRows = 4;
// What libavcodec's own pool adds after each plane (16 + STRIDE_ALIGN - 1): some SIMD
// reads run a little past a plane's last byte.
constexpr size_t kTailSlack = 16 + 64;

int AlignUp(int value, int alignment) { return (value + alignment - 1) / alignment * alignment; }

bool Aligned(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p) % kPlaneAlignment == 0; }

bool IsPlanar420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

}  // namespace

PictureBufferPool::~PictureBufferPool() { av_buffer_pool_uninit(&pool_); }

PictureGeometry PictureBufferPool::LayoutFor(int width, int height) {
  PictureGeometry g;
  g.layout = PictureLayout::Yv12;
  g.width = width;
  g.height = height;
  g.pitch = AlignUp(width, kPitchAlignment);
  g.rows = AlignUp(height, kRowAlignment) + kExtraRows;
  return g;
}

bool PictureBufferPool::Configure(const PictureGeometry& geometry) {
  const size_t bytes = PictureBufferBytes(geometry);
  if (bytes == 0 || geometry.layout != PictureLayout::Yv12 || bytes > size_t(INT32_MAX) - kTailSlack) return false;
  av_buffer_pool_uninit(&pool_);
  geometry_ = geometry;
  bytes_ = bytes + kTailSlack;
  // av_malloc's alignment (64 bytes where libavutil has AVX-512 code; GetBuffer2 checks it
  // and falls back to libavcodec's buffers when it is less). Zeroed once when the pool makes
  // a buffer: the rows below the picture that no codec writes then never carry stale or
  // uninitialised bytes downstream (filters copy whole buffers).
  pool_ = av_buffer_pool_init(bytes_, &av_buffer_allocz);
  return pool_ != nullptr;
}

AVBufferRef* PictureBufferPool::Get() { return pool_ ? av_buffer_pool_get(pool_) : nullptr; }

void PictureBufferPool::Attach(AVCodecContext* context) {
  context->opaque = this;
  context->get_buffer2 = &PictureBufferPool::GetBuffer2;
#if FF_API_THREAD_SAFE_CALLBACKS
  // Before libavcodec 60, frame threads call a custom get_buffer2 only when it is marked
  // thread-safe (as GetBuffer2 is); later versions require it of every callback.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  context->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
}

void PictureBufferPool::PlanesIn(uint8_t* base, uint8_t* data[3], int linesize[3]) const {
  const int chromaPitch = geometry_.pitch / 2;
  uint8_t* v = base + size_t(geometry_.pitch) * size_t(geometry_.Rows());
  uint8_t* u = v + size_t(chromaPitch) * size_t(geometry_.Rows() / 2);
  data[0] = base;
  data[1] = u;
  data[2] = v;
  linesize[0] = geometry_.pitch;
  linesize[1] = linesize[2] = chromaPitch;
}

bool PictureBufferPool::Fits(const AVCodecContext* context, const AVFrame& frame) const {
  // Pitch and rows even and aligned, so that every plane starts on a 64-byte boundary.
  if (!pool_ || !IsPlanar420(frame.format) || !(context->codec->capabilities & AV_CODEC_CAP_DR1) ||
      geometry_.pitch % kPitchAlignment != 0 || geometry_.Rows() % 2 != 0)
    return false;
  int width = frame.width, height = frame.height;
  int strideAlign[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(const_cast<AVCodecContext*>(context), &width, &height, strideAlign);
  if (width > geometry_.pitch || height > geometry_.Rows()) return false;
  for (int i = 0; i < 3; ++i)
    if (strideAlign[i] > 0 && (geometry_.pitch / 2) % strideAlign[i] != 0) return false;
  return true;
}

int PictureBufferPool::GetBuffer2(AVCodecContext* context, AVFrame* frame, int flags) {
  const auto* self = static_cast<const PictureBufferPool*>(context->opaque);
  if (!self || !self->Fits(context, *frame)) return avcodec_default_get_buffer2(context, frame, flags);
  AVBufferRef* buffer = av_buffer_pool_get(self->pool_);
  if (!buffer) return AVERROR(ENOMEM);
  if (!Aligned(buffer->data)) {
    av_buffer_unref(&buffer);
    return avcodec_default_get_buffer2(context, frame, flags);
  }
  self->PlanesIn(buffer->data, frame->data, frame->linesize);
  frame->buf[0] = buffer;  // the frame owns the reference
  frame->extended_data = frame->data;
  return 0;
}

bool PictureBufferPool::OwnsLayoutOf(const AVFrame& frame) const {
  const AVBufferRef* buffer = frame.buf[0];
  if (!pool_ || !buffer || frame.buf[1] || !IsPlanar420(frame.format) || frame.width != geometry_.width ||
      frame.height != geometry_.height || size_t(buffer->size) < bytes_)
    return false;
  uint8_t* data[3] = {};
  int linesize[3] = {};
  PlanesIn(buffer->data, data, linesize);
  for (int i = 0; i < 3; ++i)
    if (frame.data[i] != data[i] || frame.linesize[i] != linesize[i]) return false;
  return true;
}
