/*
 * Hands out samples that are empty shells around a reference-counted picture buffer. Alloc makes
 * the shells, Attach gives one a buffer, and ReleaseBuffer takes the buffer away before the base
 * class gets the shell back. The downcasts are valid only for samples that Alloc made.
 */
#include "components/decoder/PictureSampleAllocator.h"

#include <new>

namespace {

// A sample whose memory is an attached picture buffer.
class CPictureSample final : public CMediaSample {
 public:
  explicit CPictureSample(CBaseAllocator* allocator) : CMediaSample(allocator, nullptr, 0) {}
  ~CPictureSample() override { Detach(); }

  void Attach(AVBufferRef* buffer) {
    Detach();
    buffer_ = buffer;
    SetBuffer(buffer->data, LONG(buffer->size));
  }
  void Detach() {
    // av_buffer_unref also nulls the pointer, so a second Detach, such as the destructor's after
    // ReleaseBuffer, has no reference left to drop.
    av_buffer_unref(&buffer_);
    SetBuffer(nullptr, 0);
  }

 private:
  AVBufferRef* buffer_ = nullptr;  // owned reference; null while the sample is free
};

}  // namespace

CPictureSampleAllocator::CPictureSampleAllocator() : CBaseAllocator(u"CPictureSampleAllocator", nullptr) {}

IMemAllocator* CPictureSampleAllocator::New() {
  auto* allocator = new (std::nothrow) CPictureSampleAllocator();
  if (!allocator) return nullptr;
  allocator->NonDelegatingAddRef();
  return allocator;
}

void CPictureSampleAllocator::Attach(IMediaSample* sample, AVBufferRef* buffer) {
  static_cast<CPictureSample*>(static_cast<CMediaSample*>(sample))->Attach(buffer);
}

HRESULT CPictureSampleAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  if (!pBuffer) return E_POINTER;
  // The buffer goes first: once the base class has the sample back, it can be handed out again.
  static_cast<CPictureSample*>(static_cast<CMediaSample*>(pBuffer))->Detach();
  return CBaseAllocator::ReleaseBuffer(pBuffer);
}

// The size, alignment and prefix go unused, because the memory comes with the attached buffer.
HRESULT CPictureSampleAllocator::Alloc(LONG count, LONG, LONG, LONG,
                                       std::vector<std::unique_ptr<CMediaSample>>& samples) {
  for (LONG i = 0; i < count; ++i) {
    auto sample = std::unique_ptr<CMediaSample>(new (std::nothrow) CPictureSample(this));
    if (!sample) return E_OUTOFMEMORY;
    samples.push_back(std::move(sample));
  }
  return S_OK;
}
