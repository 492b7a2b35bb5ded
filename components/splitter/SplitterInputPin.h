// CSplitterInputPin: the input pin "Input" of the splitters that read from the File
// Reader. It accepts MEDIATYPE_Stream from a pin that offers IAsyncReader; completing the
// connection opens the container (the output pins appear then), breaking it closes it.
#pragma once

#include "platform/dshow/BasePin.h"

class CSplitterFilter;

class CSplitterInputPin final : public CBasePin {
 public:
  CSplitterInputPin(CSplitterFilter* filter, CCritSec* lock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  // Nothing is pushed into this pin: the splitter pulls.
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }

 private:
  CSplitterFilter* splitter_;
};
