// The File Writer (CLSID_FileWriter): a renderer that writes what its MEDIATYPE_Stream input
// receives into a file, each sample at the byte offset its start time carries (FileSink).
//
// The file is opened when the filter pauses from Stopped (a failure fails Pause with the
// Win32 error) and closed when it stops. A failed write answers the error to the upstream
// filter and reports EC_ERRORABORT with that HRESULT. End of stream reports EC_COMPLETE
// while running; one received while paused is reported when the filter runs. The filter
// says it is a renderer (IAMFilterMiscFlags), so the graph waits for its EC_COMPLETE.
//
// An end of stream that reaches the filter once it is stopped (it passed the pin's state
// check before a Stop) is dropped, and a Pause from Stopped starts with none pending, so an
// end of stream never carries over into the next run.
//
// Lock order: the filter lock (`lock_`, state changes) before `eosLock_` (the pending end
// of stream); streaming threads take only `eosLock_` and the sink's own lock.
#pragma once

#include <mutex>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/FileInterfaces.h"
#include "platform/dshow/filters/FileSink.h"

class CFileWriter;

class CFileWriterPin final : public CBaseInputPin {
 public:
  CFileWriterPin(CFileWriter* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;

 private:
  CFileWriter* writer_;  // owns the pin
};

class CFileWriter final : public CBaseFilter, public IFileSinkFilter2, public IAMFilterMiscFlags {
 public:
  CFileWriter(IUnknown* outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

  // IFileSinkFilter2
  HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  HRESULT SetMode(DWORD dwFlags) override;
  HRESULT GetMode(DWORD* pdwFlags) override;
  // IAMFilterMiscFlags
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  // From the pin, on the streaming thread.
  HRESULT Write(IMediaSample* sample);
  void EndOfStreamReceived();
  void FlushStarted();

 private:
  CCritSec lock_;  // the filter lock
  FileSink sink_;
  std::mutex eosLock_;       // protects eosPending_ (after lock_ when both are held)
  bool eosPending_ = false;  // end of stream received while paused
  CFileWriterPin pin_;
};
