// CSubtitleInputPin: one subtitle input of the subtitle renderer, carrying one source
// subtitle stream. Connecting it makes the stream's SubtitleStream (and tells the filter,
// which then offers a new free pin); its samples go into that stream; end of stream is
// kept (only the video input ends the output); a flush empties the stream. The upstream
// pin's IStreamDelivery, when it has one, tells the renderer how far the stream has been
// delivered (CSubtitleRenderer.h).
//
// The pin shares the filter's lock; stream_ is set and cleared only while connecting or
// disconnecting (the filter is stopped then), as is delivery_; both are read on the pin's streaming thread and,
// through the filter, on the video thread.
#pragma once

#include <atomic>
#include <memory>

#include "components/subrender/SubtitleStream.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/StreamDelivery.h"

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
  // The connected pin's delivery progress, or null when it tells none (not counted: the
  // pin holds the reference while connected).
  IStreamDelivery* Delivery() const { return delivery_.Get(); }

  // The renderer's: the stream's last wait ran out and it has not caught up since.
  std::atomic<bool> late{false};

 private:
  CSubtitleRenderer* renderer_;  // not counted: the filter owns the pin
  std::unique_ptr<SubtitleStream> stream_;
  ComPtr<IStreamDelivery> delivery_;  // the connected pin's, counted
};
