// CORXMuxIPin: an input pin of the mux filter. Pin "1" is index 0, pin "2" index 1; the
// index is also the pin's engine stream. Every operation is forwarded to the filter with
// the pin's index after the base class's checks.
#pragma once

#include "platform/dshow/BaseInputPin.h"

class CORXMuxFilter;

class CORXMuxIPin final : public CBaseInputPin {
 public:
  // The filter owns the pin; `lock` is the filter lock.
  CORXMuxIPin(CORXMuxFilter* filter, CCritSec* lock, HRESULT* phr, int index);

  int Index() const { return index_; }

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CORXMuxFilter* muxFilter_;  // not counted: the filter owns this pin
  int index_;
};
