// CDSPrevOPin: the one output pin of CDSPrevSource ("DSPrevSource Output Pin", id "Out").
// It offers YV12 in the picture format the source learned from the sink (a
// VIDEOINFOHEADER2 type first, then a VIDEOINFOHEADER one), takes the stride of the
// accepted type, and asks for one buffer of a frame's size.
#pragma once

#include "platform/dshow/BaseOutputPin.h"

class CDSPrevSource;

class CDSPrevOPin final : public CBaseOutputPin {
 public:
  CDSPrevOPin(CDSPrevSource* filter, CCritSec* lock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  CDSPrevSource* filter_;  // not counted: the filter owns the pin
};

// The width (pixels) of the picture rows of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type:
// its biWidth; 0 for another format.
int32_t StrideOf(const AM_MEDIA_TYPE& type);
