// CSource and CSourceStream: a pushing source. Each output pin (CSourceStream) owns a
// streaming thread that fills buffers (FillBuffer) and delivers them downstream.
//
// Thread life. Active (Pause from Stopped) commits the allocator and starts the thread;
// Inactive asks it to stop, decommits the allocator (which releases the thread if it waits
// for a buffer) and waits for the thread to end. The thread runs while the filter is paused
// too: downstream renderers hold the stream until Run.
//
// The loop: get a buffer, FillBuffer, deliver. FillBuffer answers S_OK (deliver), S_FALSE
// (end of stream: DeliverEndOfStream and end) or an error (EC_ERRORABORT with that error,
// end of stream, end). A delivery refused with an error ends the thread with EC_ERRORABORT,
// except while stopping or when the refusal only says that downstream is stopping
// (VFW_E_WRONG_STATE, VFW_E_NOT_COMMITTED, VFW_E_NOT_CONNECTED); S_FALSE from downstream
// (flushing, or no more wanted) ends the thread quietly.
//
// Repositioning (seeking): Reposition flushes downstream (BeginFlush), stops the thread,
// runs the caller's change, ends the flush and starts the thread again, which first
// delivers NewSegment. FillBuffer must not take the filter lock (Inactive holds it while
// waiting for the thread); derived classes protect their position with their own lock.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseOutputPin.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(LPCWSTR name, IUnknown* outer, REFCLSID clsid, HRESULT* phr = nullptr);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // Pins add and remove themselves (the filter owns them: they are deleted with it).
  HRESULT AddPin(CSourceStream* pin);
  HRESULT RemovePin(CSourceStream* pin);

 protected:
  CCritSec m_cStateLock;  // the filter lock, shared with the pins
  std::vector<CSourceStream*> m_paStreams;
};

class CSourceStream : public CBaseOutputPin {
 public:
  CSourceStream(LPCWSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName);
  ~CSourceStream() override;

  // To override.
  virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int position, CMediaType* pmt) override;
  virtual HRESULT GetMediaType(CMediaType* pmt) { return E_UNEXPECTED; }
  // Optional: around each thread run (on the streaming thread).
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }

  HRESULT Active() override;
  HRESULT Inactive() override;

  // See the file comment. `change` runs with the thread stopped.
  HRESULT Reposition(const std::function<void()>& change);
  bool ThreadExists() const { return m_hThread != nullptr; }

 protected:
  virtual HRESULT DoBufferProcessingLoop();
  bool StopRequested() const { return m_bStopRequested; }

  CSource* m_pFilter;

 private:
  static DWORD ThreadProc(LPVOID self);
  HRESULT StartThread();
  void StopThread();

  HANDLE m_hThread = nullptr;
  std::atomic<bool> m_bStopRequested{false};
};
