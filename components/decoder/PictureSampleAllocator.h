// CPictureSampleAllocator: the allocator of the video decoder's output pin. Its samples have
// no memory of their own: before delivering one, the decoder attaches a reference to a
// picture buffer (PictureBufferPool: the decoded frame's own buffer, or a pool buffer it
// converted a picture into), and the sample's memory is that buffer.
//
// Ownership at the interface: the sample object belongs to this allocator, as every
// allocator's samples do; the memory it points at belongs to the attached AVBufferRef. The
// sample holds that reference from Attach until its last Release, when ReleaseBuffer drops
// it (the buffer goes back to its pool once libavcodec no longer predicts from it either)
// and the sample returns to the free list. Downstream is told the samples are read-only
// (the buffer may be a picture the codec still predicts from).
//
// The sample count still bounds how far the decoder runs ahead of downstream: GetBuffer
// waits while every sample is out, and Decommit releases a waiting decoder, as with any
// allocator. Samples out when the filter goes keep the allocator, and through it the
// plugin file, alive.
#pragma once

extern "C" {
#include <libavutil/buffer.h>
}

#include "platform/com/ComObject.h"
#include "platform/dshow/MemAllocator.h"

class CPictureSampleAllocator final : public CBaseAllocator {
 public:
  CPictureSampleAllocator();
  // A new allocator holding one reference for the caller (null when out of memory).
  static IMemAllocator* New();

  // Points `sample` (one of this allocator's, out, with nothing attached) at `buffer`,
  // taking over the caller's reference; the sample's size is the buffer's.
  static void Attach(IMediaSample* sample, AVBufferRef* buffer);

  HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

 protected:
  HRESULT Alloc(LONG count, LONG size, LONG align, LONG prefix,
                std::vector<std::unique_ptr<CMediaSample>>& samples) override;
  void Free() override {}

 private:
  ModuleObjectToken alive_;  // samples downstream keep the decoder's plugin file loaded
};
