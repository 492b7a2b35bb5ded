// CORXMuxOPin: the mux filter's output pin "ORX Stream". Type negotiation and the buffer
// size are the filter's; allocator handling and delivery are the base output pin's.
#pragma once

#include "platform/dshow/BaseOutputPin.h"

class CORXMuxFilter;

class CORXMuxOPin final : public CBaseOutputPin {
 public:
  // The filter owns the pin; `lock` is the filter lock.
  CORXMuxOPin(CORXMuxFilter* filter, CCritSec* lock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  CORXMuxFilter* muxFilter_;  // not counted: the filter owns this pin
};
