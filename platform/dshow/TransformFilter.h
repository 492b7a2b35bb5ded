// CTransformFilter: a filter with one input and one output pin that turns each input
// sample into an output sample on the upstream streaming thread.
//
// Receive (input pin, streaming thread) holds the receive lock `m_csReceive` while it takes
// an output buffer, calls Transform and delivers downstream. Stop first makes the input pin
// inactive (so no new Receive starts and the upstream allocator is decommitted), then takes
// the receive lock to wait for a Receive in progress, then makes the output pin inactive.
// Lock order: the filter lock `m_csFilter`, then `m_csReceive`; the streaming thread takes
// only `m_csReceive`, and a Receive blocked downstream is released because the graph stops
// downstream filters first (their Inactive decommits the allocator this filter waits on).
//
// Flushing and end of stream are passed downstream. A failing Transform ends the stream
// with EC_ERRORABORT; S_FALSE from Transform drops the sample.
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/BaseOutputPin.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(LPCWSTR objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR pinName);

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(LPCWSTR objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR pinName);

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override;

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(LPCWSTR name, IUnknown* outer, REFCLSID clsid);
  ~CTransformFilter() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // To override.
  virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) { return E_UNEXPECTED; }
  virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* pMediaType) = 0;

  // Optional overrides.
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) { return S_OK; }
  virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin) { return S_OK; }
  virtual HRESULT BreakConnect(PIN_DIRECTION dir) { return S_OK; }
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) { return S_OK; }
  virtual HRESULT Receive(IMediaSample* pSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
  // Takes an output buffer and copies the input sample's properties into it.
  virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);
  // Passes a transformed sample on; Receive calls it. The default delivers on the calling
  // thread; a filter with a delivery queue hands the sample to it. The caller keeps its
  // reference.
  virtual HRESULT DeliverTransformed(IMediaSample* out) { return m_pOutput->Deliver(out); }

  CTransformInputPin* InputPin() { return m_pInput; }
  CTransformOutputPin* OutputPin() { return m_pOutput; }

 protected:
  // Creates the pins on first use (a derived class may create its own before).
  virtual bool CreatePins();

  bool m_bEOSDelivered = false;
  CCritSec m_csFilter;                       // the filter lock, shared with the pins
  CCritSec m_csReceive;                      // held by Receive; taken after m_csFilter
  CTransformInputPin* m_pInput = nullptr;    // owned
  CTransformOutputPin* m_pOutput = nullptr;  // owned

  friend class CTransformInputPin;
  friend class CTransformOutputPin;
};
