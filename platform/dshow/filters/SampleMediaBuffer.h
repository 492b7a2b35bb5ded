// SampleMediaBuffer: a media object's buffer (IMediaBuffer) over a graph sample
// (IMediaSample), so that the DMO wrapper hands samples to a media object without copying.
//
// The buffer holds a reference to the sample: a media object that keeps an input buffer
// past ProcessInput (as it may) keeps the sample out of its allocator until it lets go. The
// buffer's length is the sample's actual data length; its maximum length the sample's size.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/SampleInterfaces.h"

class SampleMediaBuffer final : public ComObject<IMediaBuffer> {
 public:
  // Takes its own reference to `sample`.
  explicit SampleMediaBuffer(IMediaSample* sample) : sample_(sample) {}

  HRESULT SetLength(DWORD cbLength) override;
  HRESULT GetMaxLength(DWORD* pcbMaxLength) override;
  HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) override;

 private:
  ComPtr<IMediaSample> sample_;
};
