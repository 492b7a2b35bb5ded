// CBaseInputPin: an input pin that receives samples through IMemInputPin.
//
// Allocator: GetAllocator offers a memory allocator of the pin's own when the upstream pin
// has none; NotifyAllocator records the one upstream chose. Inactive decommits it, which
// fails at once every GetBuffer of the upstream producer (and wakes one that waits): a
// stopped downstream filter never leaves its upstream blocked.
//
// Streaming: Receive, EndOfStream and the flush calls come on the upstream streaming thread.
// CheckStreaming answers VFW_E_WRONG_STATE when the filter is stopped, S_FALSE while
// flushing, VFW_E_RUNTIME_ERROR after a run-time error; the base Receive also checks a
// media type carried by the sample (a refused type raises EC_ERRORABORT). BeginFlush and
// EndFlush set and clear the flushing flag; derived pins pass flushing downstream.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/SampleInterfaces.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
  ~CBaseInputPin() override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return NonDelegatingQueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBasePin::AddRef(); }
  ULONG Release() override { return CBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
  HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  HRESULT ReceiveCanBlock() override;

  // IPin
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  HRESULT CheckStreaming();
  HRESULT Inactive() override;
  HRESULT Active() override;
  HRESULT BreakConnect() override;

  bool IsFlushing() const { return m_bFlushing; }
  bool IsReadOnly() const { return m_bReadOnly; }
  // The allocator in use (not counted; valid while connected).
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // counted; under the filter lock
  bool m_bReadOnly = false;
  std::atomic<bool> m_bFlushing{false};  // read on the streaming thread
};
