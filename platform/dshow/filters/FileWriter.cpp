/*
 * Writes incoming stream samples to a file and reports completion once the stream has ended.
 * Samples go from the pin's Receive through CFileWriter::Write to the FileSink; an end of stream
 * is either reported at once or kept in eosPending_ until Run, and a flush cancels a kept one.
 * Pause from Stopped opens the sink before the pin becomes active, and Stop deactivates the pin
 * before closing the sink. The pin's calls do not take the filter lock here, so eosLock_ orders
 * them against Run and Stop.
 */
#include "platform/dshow/filters/FileWriter.h"

#include <cstring>

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

CFileWriterPin::CFileWriterPin(CFileWriter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(u"File Writer input pin", filter, lock, phr, u"in"), writer_(filter) {}

HRESULT CFileWriterPin::CheckMediaType(const CMediaType* pmt) {
  return pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFileWriterPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);  // streaming checks, type changes
  // Compared with S_OK rather than tested with FAILED, so that a success code such as S_FALSE also
  // keeps the sample out of the file.
  if (hr != S_OK) return hr;
  hr = writer_->Write(pSample);
  if (FAILED(hr)) m_bRunTimeError = true;  // later samples are refused until the next run
  return hr;
}

HRESULT CFileWriterPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  writer_->EndOfStreamReceived();
  return S_OK;
}

HRESULT CFileWriterPin::BeginFlush() {
  // The end of stream belongs to the data being discarded; if it stayed pending, the next Run
  // would report completion for a stream that was thrown away.
  writer_->FlushStarted();
  return CBaseInputPin::BeginFlush();
}

CFileWriter::CFileWriter(IUnknown* outer, HRESULT* phr)
    : CBaseFilter(u"File Writer", outer, &lock_, CLSID_FileWriter, phr), pin_(this, &lock_, phr) {}

HRESULT CFileWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSinkFilter || riid == IID_IFileSinkFilter2)
    return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFileWriter::Stop() {
  CAutoLock lock(&lock_);
  HRESULT hr = CBaseFilter::Stop();  // the pin goes inactive first: no new writes
  sink_.Close();                     // waits for a write in progress
  // An end of stream that took eosLock_ before this point has its pending flag cleared here; one
  // that comes later reads Stopped and is dropped.
  std::lock_guard eos(eosLock_);
  eosPending_ = false;
  return hr;
}

HRESULT CFileWriter::Pause() {
  CAutoLock lock(&lock_);
  // Pausing from Running must not come through here: Open would set the sink's next position back
  // to 0 in the middle of a stream.
  if (IsStopped()) {
    // Opened before the base class activates the pin, since a sample that arrived earlier would
    // fail with VFW_E_WRONG_STATE.
    HRESULT hr = sink_.Open();
    if (FAILED(hr)) {
      if (DiagEnabled(DiagSeverity::Error))
        Diag(DiagSeverity::Error, "%s: Pause cannot open \"%s\" for writing: %s", DiagName().c_str(),
             WideToUtf8(sink_.FileName()).c_str(), HResultText(hr).c_str());
      return hr;
    }
    std::lock_guard eos(eosLock_);
    eosPending_ = false;  // a new run starts with no end of stream
  }
  HRESULT hr = CBaseFilter::Pause();
  // Undoes the open when the filter never left Stopped. If pausing fails from another state, the
  // file is still in use and stays open.
  if (FAILED(hr) && m_State == State_Stopped) sink_.Close();
  return hr;
}

HRESULT CFileWriter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&lock_);
  HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  std::lock_guard eos(eosLock_);
  // An end of stream that came while Paused left the flag for this test; one that comes after the
  // change to Running reports itself. Clearing the flag keeps a later Run from reporting the same
  // end again.
  if (eosPending_) {
    eosPending_ = false;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
  return hr;
}

HRESULT CFileWriter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  if (!pszFileName) return E_POINTER;
  return sink_.SetFileName(pszFileName);
}

HRESULT CFileWriter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  *ppszFileName = nullptr;
  const std::u16string path = sink_.FileName();
  if (path.empty()) return E_FAIL;
  const size_t bytes = (path.size() + 1) * sizeof(char16_t);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, path.c_str(), bytes);
  if (pmt) {
    // SetFileName ignores the type it is given, so the answer is a plain stream type.
    CMediaType stream(MEDIATYPE_Stream);
    HRESULT hr = CopyMediaType(pmt, &stream);
    if (FAILED(hr)) {
      CoTaskMemFree(copy);
      return hr;
    }
  }
  *ppszFileName = copy;
  return S_OK;
}

HRESULT CFileWriter::SetMode(DWORD dwFlags) { return sink_.SetMode(dwFlags); }

HRESULT CFileWriter::GetMode(DWORD* pdwFlags) {
  if (!pdwFlags) return E_POINTER;
  *pdwFlags = sink_.Mode();
  return S_OK;
}

HRESULT CFileWriter::Write(IMediaSample* sample) {
  HRESULT hr = sink_.Write(sample);
  if (FAILED(hr)) {
    const std::string call = "writing to \"" + WideToUtf8(sink_.FileName()) + "\"";
    NotifyStreamError(&pin_, call.c_str(), hr);
  }
  return hr;
}

void CFileWriter::EndOfStreamReceived() {
  // Under eosLock_, which Stop takes after the state became Stopped: an end of stream that
  // passed the pin's check before a Stop and comes here after it sees Stopped and belongs to
  // the run that ended; it is dropped instead of completing the next run at once.
  std::lock_guard eos(eosLock_);
  // Read once, so both tests judge the same value even if the filter goes from Paused to Running
  // meanwhile.
  const FILTER_STATE state = m_State;
  if (state == State_Running)
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  else if (state == State_Paused)
    eosPending_ = true;
}

void CFileWriter::FlushStarted() {
  std::lock_guard eos(eosLock_);
  eosPending_ = false;
}
