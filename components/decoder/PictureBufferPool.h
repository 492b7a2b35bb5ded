// PictureBufferPool: reference-counted picture buffers in the decoder's output layout, for
// libavcodec to decode into and for output samples to carry downstream without a copy.
//
// How a picture reaches the sample without a copy. The decoder context's get_buffer2
// (GetBuffer2) hands the codec one buffer of this pool per picture when the picture is
// 8-bit 4:2:0 and fits the agreed layout: Y, then V, then U, one block, each plane starting
// on a 64-byte boundary, `pitch` bytes per luma row (a multiple of 128, so chroma rows of
// pitch / 2 are 64-byte aligned too) and `rows` luma rows, more than the picture shows:
// codecs decode whole macroblock rows and read a little below them (the rows
// avcodec_align_dimensions2 asks for). The codec keeps its own references to the buffers it
// predicts from; the decoder filter adds one for the output sample (OwnsLayoutOf says when a
// decoded frame lies in such a buffer exactly). A buffer returns to the pool when the last
// reference goes, whoever holds it: the codec, a sample downstream, or both; so a picture
// held downstream stays intact while the decoder goes on, and a reference picture is never
// written by anyone but the codec (downstream gets the samples read-only).
//
// Pictures that do not fit (another size after a stream change, another pixel format, a
// codec that cannot decode into outside buffers) get libavcodec's own buffers and are
// converted into a buffer of the pool (Get) by PictureWriter: one copy, as before.
//
// Threads: GetBuffer2 runs on the codec's frame threads; it reads the layout, which
// Configure changes only while no decoding session is open, and takes buffers from the
// AVBufferPool, which is thread-safe. Get runs on the streaming thread.
#pragma once

#include <cstddef>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
}

#include "components/decoder/PictureWriter.h"

class PictureBufferPool {
 public:
  PictureBufferPool() = default;
  ~PictureBufferPool();
  PictureBufferPool(const PictureBufferPool&) = delete;
  PictureBufferPool& operator=(const PictureBufferPool&) = delete;

  // The layout of the picture `width` x `height` that the decoder delivers: padded pitch
  // and rows (see above), YV12.
  static PictureGeometry LayoutFor(int width, int height);

  // Uses `geometry` (a YV12 layout) from now on; false when it is not sound. Only a layout
  // of LayoutFor's alignment is decoded into; any other still gives buffers to convert
  // into. Buffers still out keep their memory until released. Call only while no decoding
  // session uses the pool.
  bool Configure(const PictureGeometry& geometry);
  const PictureGeometry& Geometry() const { return geometry_; }
  // Bytes of one buffer: the layout's, plus the slack libavcodec's own buffers have.
  size_t BufferBytes() const { return bytes_; }

  // A new reference to a free buffer (the caller owns it), or null when memory runs out.
  AVBufferRef* Get();

  // Installs GetBuffer2 on a video codec context before it opens (the context keeps a
  // pointer to this pool, which must outlive the session).
  void Attach(AVCodecContext* context);
  // True when `frame` is a picture of the layout's size lying in one buffer exactly as
  // the layout says (so the buffer can travel as the sample's memory).
  bool OwnsLayoutOf(const AVFrame& frame) const;

 private:
  static int GetBuffer2(AVCodecContext* context, AVFrame* frame, int flags);
  // True when a picture the codec asks for fits a buffer of the layout.
  bool Fits(const AVCodecContext* context, const AVFrame& frame) const;
  // The plane pointers of the layout in `base` (Y, U, V order, as AVFrame has them).
  void PlanesIn(uint8_t* base, uint8_t* data[3], int linesize[3]) const;

  PictureGeometry geometry_;
  size_t bytes_ = 0;
  AVBufferPool* pool_ = nullptr;  // owned; freed when its last buffer returns
};
