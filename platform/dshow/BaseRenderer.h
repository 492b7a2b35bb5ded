// CBaseRenderer: a filter with one input pin ("In") that ends a stream, showing or
// consuming each sample at its time on the reference clock.
//
// Scheduling (Receive, on the upstream streaming thread). While the filter is paused a
// sample waits until Run, Stop or a flush. While running, a sample without a start time,
// or any sample when the graph has no clock, is rendered at once; a sample with a start
// time waits until the clock reaches the stream start given to Run plus that time (an
// AdviseTime request on the clock). Stop and BeginFlush end a wait at once; the sample is
// then not rendered. A sample that is late is rendered at once (nothing is dropped).
//
// End of stream: EC_COMPLETE is raised once the end of stream has arrived and the filter
// runs (at Run when it arrived while paused); Stop, a Pause from Stopped and a flush clear
// it. One that reaches the filter after a Stop (the pin checked the state before it) belongs
// to the run that ended and is dropped, so it never completes the next run at once.
//
// Locks: the filter lock `m_InterfaceLock` serialises state changes; `m_EndOfStreamLock`
// (taken inside the filter lock by state changes, alone by the streaming thread) guards the
// end of stream flags together with the state they depend on; `m_hWake` (an auto-reset
// kernel event) is set by every state change and flush so that a waiting Receive
// re-examines the state; the streaming thread never takes the filter lock.
#pragma once

#include <atomic>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseInputPin.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
 public:
  CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR pinName);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  CBaseRenderer(REFCLSID clsid, LPCWSTR name, IUnknown* outer, HRESULT* phr);
  ~CBaseRenderer() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

  // To override.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;
  // Optional overrides.
  virtual HRESULT SetMediaType(const CMediaType* pmt) { return S_OK; }
  virtual HRESULT CompleteConnect(IPin* pReceivePin) { return S_OK; }
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT OnStartStreaming() { return S_OK; }
  virtual HRESULT OnStopStreaming() { return S_OK; }

  // Called by the input pin on the streaming thread.
  virtual HRESULT Receive(IMediaSample* pSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();

  CRendererInputPin* InputPin() { return m_pInputPin; }

 protected:
  // Waits for the sample's time: S_OK to render now, S_FALSE when a stop or flush ended the
  // wait.
  HRESULT WaitForRenderTime(IMediaSample* pSample);
  void SendEndOfStream();  // EC_COMPLETE once per end of stream, when running
  void Wake();

  CCritSec m_InterfaceLock;                    // the filter lock, shared with the pin
  CCritSec m_EndOfStreamLock;                  // m_bEOS, m_bEOSDelivered and m_runState's changes
  CRendererInputPin* m_pInputPin = nullptr;    // owned
  std::atomic<bool> m_bEOS{false};             // end of stream received
  std::atomic<bool> m_bEOSDelivered{false};    // EC_COMPLETE raised for it
  std::atomic<int> m_runState{State_Stopped};  // mirrors m_State for the streaming thread
  HANDLE m_hWake;                              // auto-reset: state changed
  HANDLE m_hAdvise;                            // auto-reset: the clock's advise fired
};
