// CBaseOutputPin: an output pin that delivers samples to a downstream IMemInputPin.
//
// Connecting: CheckConnect requires the receiving pin's IMemInputPin; CompleteConnect
// decides the allocator: the downstream pin's allocator when it offers one and
// DecideBufferSize and NotifyAllocator accept it, otherwise a new memory allocator of its
// own. DecideBufferSize (derived classes) sets the buffer count and size with
// SetProperties; the downstream pin's requirements, when it states them, are passed in.
//
// Active commits the allocator, Inactive decommits it (waking a producer blocked in
// GetDeliveryBuffer). EndOfStream, BeginFlush and EndFlush called on an output pin answer
// E_UNEXPECTED; the Deliver* helpers pass them downstream.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/SampleInterfaces.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
  ~CBaseOutputPin() override;

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                    DWORD dwFlags);
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }

  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  IMemInputPin* PeekInputPin() const { return m_pInputPin; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // counted; set while connected
  IMemInputPin* m_pInputPin = nullptr;    // counted; the connected pin's transport
};
