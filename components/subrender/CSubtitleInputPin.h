// CSubtitleInputPin: one subtitle input of the subtitle renderer, carrying one source
// subtitle stream. Connecting it makes the stream's SubtitleStream (and tells the filter,
// which then offers a new free pin); its samples go into that stream; end of stream is
// kept (only the video input ends the output); a flush empties the stream.
//
// The pin shares the filter's lock; stream_ is set and cleared only while connecting or
// disconnecting (the filter is stopped then), and read on the pin's streaming thread and,
// through the filter, on the video thread.
#pragma once

#include <memory>

#include "components/subrender/SubtitleStream.h"
#include "platform/dshow/BaseInputPin.h"

class CSubtitleRenderer;

class CSubtitleInputPin final : public CBaseInputPin {
 public:
  CSubtitleInputPin(CSubtitleRenderer* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;

  SubtitleStream* Stream() const { return stream_.get(); }

 private:
  CSubtitleRenderer* renderer_;  // not counted: the filter owns the pin
  std::unique_ptr<SubtitleStream> stream_;
};
