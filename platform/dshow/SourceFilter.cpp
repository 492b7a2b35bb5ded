/*
 * Runs one streaming thread per output pin and keeps the filter's list of pins. A pin enters the
 * list in its constructor and leaves it in its destructor. Active starts the thread, which
 * announces a segment and then loops over getting, filling and delivering buffers until it is told
 * to stop, the data ends or a call fails. The control side and the thread share the stop flag; the
 * thread handle belongs to the control side and stays set until StopThread has waited for the
 * thread.
 */
#include "platform/dshow/SourceFilter.h"

#include <algorithm>

#include "platform/com/Com.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/Thread.h"

// The base constructor runs before m_cStateLock is constructed, so it may only keep the address
// and must not lock it.
CSource::CSource(LPCWSTR name, IUnknown* outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_cStateLock, clsid, phr) {}

CSource::~CSource() {
  // Deleting a pin removes it from the list.
  while (!m_paStreams.empty()) delete m_paStreams.back();
}

int CSource::GetPinCount() {
  CAutoLock hold(&m_cStateLock);
  return int(m_paStreams.size());
}

CBasePin* CSource::GetPin(int n) {
  CAutoLock hold(&m_cStateLock);
  // An index out of range gives null. The pointer carries no added reference.
  return n >= 0 && n < int(m_paStreams.size()) ? m_paStreams[size_t(n)] : nullptr;
}

HRESULT CSource::AddPin(CSourceStream* pin) {
  CAutoLock hold(&m_cStateLock);
  m_paStreams.push_back(pin);
  IncrementPinVersion();
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) {
  CAutoLock hold(&m_cStateLock);
  auto it = std::find(m_paStreams.begin(), m_paStreams.end(), pin);
  // An unknown pin leaves the version alone, since the list did not change.
  if (it == m_paStreams.end()) return S_FALSE;
  m_paStreams.erase(it);
  IncrementPinVersion();
  return S_OK;
}

CSourceStream::CSourceStream(LPCWSTR objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName)
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), phr, pinName), m_pFilter(filter) {
  filter->AddPin(this);
}

CSourceStream::~CSourceStream() {
  StopThread();
  m_pFilter->RemovePin(this);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pmt) {
  CMediaType mine;
  // Only the one type from the single-argument GetMediaType is accepted, so a derived class with
  // several types must override this too.
  if (FAILED(GetMediaType(&mine))) return E_FAIL;
  return mine == *pmt ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType* pmt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(pmt);
}

HRESULT CSourceStream::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  // The thread starts only after the base class has succeeded; with an uncommitted allocator its
  // first GetDeliveryBuffer would fail and the loop would end at once.
  return StartThread();
}

HRESULT CSourceStream::Inactive() {
  // Set before the base call, so that errors caused by the shutdown itself are not reported by the
  // loop as stream errors.
  m_bStopRequested = true;
  HRESULT hr = CBaseOutputPin::Inactive();  // releases a thread waiting for a buffer
  StopThread();
  return hr;
}

HRESULT CSourceStream::StartThread() {
  if (m_hThread) return S_OK;
  // Cleared before the thread exists; a flag left from the last stop would end the new loop before
  // its first buffer.
  m_bStopRequested = false;
  m_hThread = CreateThread(nullptr, 0, &CSourceStream::ThreadProc, this, 0, nullptr);
  return m_hThread ? S_OK : E_OUTOFMEMORY;
}

void CSourceStream::StopThread() {
  if (!m_hThread) return;
  m_bStopRequested = true;
  // Must not be reached from the streaming thread, which would wait for itself forever.
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = nullptr;
}

HRESULT CSourceStream::Reposition(const std::function<void()>& change) {
  // The handle also stays set after a thread has ended by itself, so a seek after the end of the
  // stream starts streaming again.
  bool running = m_hThread != nullptr;
  if (running) {
    // The flush comes first because the thread may be blocked in a downstream call, and StopThread
    // waits without a time limit.
    DeliverBeginFlush();
    StopThread();
  }
  change();
  if (running) {
    // The flush must end before the new thread delivers, or downstream would still be refusing
    // samples.
    DeliverEndFlush();
    if (!m_pFilter->IsStopped()) return StartThread();
  }
  return S_OK;
}

DWORD CSourceStream::ThreadProc(LPVOID self) {
  auto* stream = static_cast<CSourceStream*>(self);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr = stream->OnThreadCreate();
  if (SUCCEEDED(hr)) {
    stream->DeliverNewSegment(0, INT64_MAX, 1.0);
    hr = stream->OnThreadStartPlay();
    if (SUCCEEDED(hr)) hr = stream->DoBufferProcessingLoop();
  } else {
    stream->m_pFilter->NotifyStreamError(stream, "OnThreadCreate", hr);
    // Downstream still gets an end of stream, so it does not wait for data that will not come.
    stream->DeliverEndOfStream();
  }
  // Runs after a failed OnThreadCreate as well, so an override must cope with a partly finished
  // setup.
  stream->OnThreadDestroy();
  CoUninitialize();
  return DWORD(hr);
}

namespace {
// Answers that only say that downstream is stopping or gone.
bool IsStopping(HRESULT hr) {
  return hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED || hr == VFW_E_NOT_CONNECTED;
}
}  // namespace

HRESULT CSourceStream::DoBufferProcessingLoop() {
  while (!m_bStopRequested) {
    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return S_OK;  // decommitted: the filter is stopping
    hr = FillBuffer(sample);
    if (hr == S_OK) {
      hr = Deliver(sample);
      // Drops the loop's own reference whatever Deliver answered; a downstream filter that keeps
      // the sample holds its own.
      sample->Release();
      if (hr == S_OK) continue;
      if (FAILED(hr) && !m_bStopRequested && !IsStopping(hr)) {
        m_pFilter->NotifyStreamError(this, "Deliver", hr);
        return hr;
      }
      return S_OK;
    }
    sample->Release();
    if (FAILED(hr) && !m_bStopRequested) m_pFilter->NotifyStreamError(this, "FillBuffer", hr);
    DeliverEndOfStream();
    // S_FALSE is the normal end and becomes S_OK; an error is kept as the thread's exit code.
    return hr == S_FALSE ? S_OK : hr;
  }
  return S_OK;
}
