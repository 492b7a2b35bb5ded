// CTransInPlaceFilter: a transform filter that works on the sample it receives and delivers
// that same sample, when it can.
//
// Allocators: the output pin offers the downstream pin the allocator the input pin got from
// upstream, and the input pin offers upstream the downstream pin's allocator when the
// output is connected first; when both sides end with one allocator, samples pass through
// without a copy. Otherwise (two allocators, or a read-only upstream allocator while the
// filter modifies data) Receive copies the sample into an output buffer first. Transform
// (in place) answers S_OK to deliver, S_FALSE to drop, an error to end the stream with
// EC_ERRORABORT.
//
// The output pin proposes the input's connection type and every type check goes through
// CheckInputType; CheckTransform defaults to S_OK and the filter's GetMediaType answers
// E_UNEXPECTED (an in-place filter has no types of its own).
#pragma once

#include "platform/dshow/TransformFilter.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
 public:
  CTransInPlaceInputPin(LPCWSTR objectName, CTransInPlaceFilter* filter, HRESULT* phr, LPCWSTR pinName);
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;

 private:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
 public:
  CTransInPlaceOutputPin(LPCWSTR objectName, CTransInPlaceFilter* filter, HRESULT* phr, LPCWSTR pinName);
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // Proposes the input's connection type (the filter itself has no types of its own).
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override;

 private:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
 public:
  CTransInPlaceFilter(LPCWSTR name, IUnknown* outer, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);

  virtual HRESULT Transform(IMediaSample* pSample) = 0;
  HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT Receive(IMediaSample* pSample) override;

 protected:
  bool CreatePins() override;
  // Copies data and properties of `source` into a new output buffer (*copy holds it).
  HRESULT Copy(IMediaSample* source, IMediaSample** copy);
  bool UsesOneAllocator() const;

  bool m_bModifiesData;

  friend class CTransInPlaceInputPin;
  friend class CTransInPlaceOutputPin;
};
