/*
 * Answers each IMediaBuffer call from the wrapped sample, converting between its signed lengths
 * and the unsigned ones of the interface.
 */
#include "platform/dshow/filters/SampleMediaBuffer.h"

HRESULT SampleMediaBuffer::SetLength(DWORD cbLength) {
  if (cbLength > static_cast<DWORD>(sample_->GetSize())) return E_INVALIDARG;
  return sample_->SetActualDataLength(static_cast<LONG>(cbLength));
}

HRESULT SampleMediaBuffer::GetMaxLength(DWORD* pcbMaxLength) {
  if (!pcbMaxLength) return E_POINTER;
  *pcbMaxLength = static_cast<DWORD>(sample_->GetSize());
  return S_OK;
}

HRESULT SampleMediaBuffer::GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) {
  if (!ppBuffer && !pcbLength) return E_POINTER;
  if (ppBuffer) {
    // Either out-parameter may be null, but not both. The pointer is fetched first, so a failure
    // leaves the length unwritten.
    HRESULT hr = sample_->GetPointer(ppBuffer);
    if (FAILED(hr)) return hr;
  }
  if (pcbLength) *pcbLength = static_cast<DWORD>(sample_->GetActualDataLength());
  return S_OK;
}
