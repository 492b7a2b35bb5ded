// A test source with one pin "Out" that offers one media type and pushes `count` samples of
// it, each filled by the test's function and stamped 40 ms after the one before.
#pragma once

#include <functional>

#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/SourceFilter.h"
#include "platform/dshow/VfwErrors.h"

namespace dectest {

// The constructor builds the one Stream, and from then on the base classes drive it: GetMediaType
// and CheckMediaType hold the connection to the stored type, DecideBufferSize fixes the buffer
// size, and FillBuffer runs on the streaming thread once for each sample. The count of samples
// sent runs on for the life of the stream, across stops and restarts.
constexpr CLSID CLSID_TypedSource = MakeGuid("4C1D8A52-77E3-4F0B-9A61-2E5D0C3B7F12");

class TypedSource final : public CSource {
 public:
  using Fill = std::function<void(BYTE*, size_t)>;

  TypedSource(const CMediaType& type, Fill fill, int count = 3, LONG bufferBytes = 0)
      : CSource(u"TypedSource", nullptr, CLSID_TypedSource) {
    HRESULT hr = S_OK;
    // A bufferBytes of 0 takes the size from the media type, which suits uncompressed types; pass
    // a size when the type carries none.
    new Stream(this, type, std::move(fill), count, bufferBytes ? bufferBytes : LONG(type.GetSampleSize()),
               &hr);  // owned by the filter
  }

 private:
  class Stream final : public CSourceStream {
   public:
    Stream(TypedSource* filter, const CMediaType& type, Fill fill, int count, LONG bytes, HRESULT* phr)
        : CSourceStream(u"TypedStream", phr, filter, u"Out"),
          type_(type),
          fill_(std::move(fill)),
          count_(count),
          bytes_(bytes) {}
    HRESULT GetMediaType(int position, CMediaType* pmt) override {
      if (position != 0) return VFW_S_NO_MORE_ITEMS;
      *pmt = type_;
      return S_OK;
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override { return type_ == *pmt ? S_OK : S_FALSE; }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
      request->cBuffers = 2;
      request->cbBuffer = bytes_;
      ALLOCATOR_PROPERTIES actual{};
      return alloc->SetProperties(request, &actual);
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
      // S_FALSE tells CSourceStream to deliver the end of the stream and stop calling.
      if (sent_ == count_) return S_FALSE;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      fill_(data, size_t(bytes_));
      sample->SetActualDataLength(bytes_);
      // Times are in units of 100 ns: with sent_ at 2 the sample runs from 800000 to 1200000, that
      // is 80 to 120 ms.
      REFERENCE_TIME start = sent_ * 400000LL, stop = start + 400000;
      sample->SetTime(&start, &stop);
      sample->SetSyncPoint(TRUE);
      ++sent_;
      return S_OK;
    }

   private:
    CMediaType type_;
    Fill fill_;
    int count_;
    LONG bytes_;
    int sent_ = 0;
  };
};

}  // namespace dectest
