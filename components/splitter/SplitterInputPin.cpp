/*
 * Lets a splitter take its source through an ordinary pin connection: the checks run first and
 * keep nothing, then the filter itself opens or closes the container.
 */
#include "components/splitter/SplitterInputPin.h"

#include "components/splitter/SplitterFilter.h"
#include "platform/dshow/FileInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"

CSplitterInputPin::CSplitterInputPin(CSplitterFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin(u"splitter input", filter, lock, phr, u"Input", PINDIR_INPUT), splitter_(filter) {}

HRESULT CSplitterInputPin::CheckMediaType(const CMediaType* pmt) {
  return pmt && pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSplitterInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  ComPtr<IAsyncReader> reader;
  // Asked only to prove that the peer can be read from; the reference is dropped on return, and
  // OpenFromReader gets the pin itself.
  if (FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.GetAddressOf()))) || !reader)
    return VFW_E_NO_TRANSPORT;
  return S_OK;
}

HRESULT CSplitterInputPin::CompleteConnect(IPin* pReceivePin) { return splitter_->OpenFromReader(pReceivePin); }

HRESULT CSplitterInputPin::BreakConnect() {
  splitter_->CloseSource();
  return S_OK;
}
