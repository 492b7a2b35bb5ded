/*
 * Serves blocking reads from one file, either straight into a caller's buffer or into media
 * samples whose times encode the byte range. The immediate and the queued sample paths meet in
 * ReadInto, which decodes the range and records the byte count on the sample. Request and
 * WaitForNext share the queue, and the flushing flag changes what both answer. Open comes first,
 * since it also fixes the size that Length reports.
 */
#include "platform/dshow/filters/AsyncFileReader.h"

#include <chrono>

#include "platform/dshow/VfwErrors.h"

namespace {
constexpr LONGLONG kUnitsPerByte = 10000000;  // byte positions travel as 100 ns "times"
}

HRESULT AsyncFileReader::Open(const std::u16string& path) {
  HRESULT hr = file_.Open(path, PositionedFile::Mode::Read);
  if (FAILED(hr)) return hr;
  hr = file_.Size(&size_);
  // Closing keeps IsOpen false after a failed Open, so Length cannot answer with a stale size.
  if (FAILED(hr)) file_.Close();
  return hr;
}

void AsyncFileReader::Close() { file_.Close(); }

HRESULT AsyncFileReader::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (!buffer) return E_POINTER;
  if (position < 0 || length < 0) return E_INVALIDARG;
  DWORD got = 0;
  HRESULT hr = file_.ReadAt(position, buffer, static_cast<DWORD>(length), &got);
  if (FAILED(hr)) return hr;
  // S_FALSE is the only sign of a short read here, for example 100 bytes asked with 40 left; the
  // count is not passed back.
  return got == static_cast<DWORD>(length) ? S_OK : S_FALSE;
}

HRESULT AsyncFileReader::SampleRange(IMediaSample* sample, LONGLONG* position, LONG* length) {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT hr = sample->GetTime(&start, &stop);
  if (FAILED(hr)) return hr;
  if (start < 0 || stop < start) return E_INVALIDARG;
  // Times 40,960,000,000 to 81,920,000,000 give position 4096 and length 4096. The check against
  // the buffer size also makes the later narrowing to LONG lossless.
  LONGLONG bytes = (stop - start) / kUnitsPerByte;
  if (bytes > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
  *position = start / kUnitsPerByte;
  *length = static_cast<LONG>(bytes);
  return S_OK;
}

HRESULT AsyncFileReader::ReadInto(IMediaSample* sample) {
  LONGLONG position = 0;
  LONG length = 0;
  BYTE* buffer = nullptr;
  HRESULT hr = SampleRange(sample, &position, &length);
  if (SUCCEEDED(hr)) hr = sample->GetPointer(&buffer);
  if (FAILED(hr)) return hr;
  DWORD got = 0;
  hr = file_.ReadAt(position, buffer, static_cast<DWORD>(length), &got);
  // Set before the failure check, so a recycled sample does not keep the length of an earlier
  // read.
  sample->SetActualDataLength(static_cast<LONG>(got));
  if (FAILED(hr)) return hr;
  return got == static_cast<DWORD>(length) ? S_OK : S_FALSE;
}

HRESULT AsyncFileReader::SyncReadAligned(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  return ReadInto(sample);
}

HRESULT AsyncFileReader::Request(IMediaSample* sample, DWORD_PTR user) {
  if (!sample) return E_POINTER;
  LONGLONG position = 0;
  LONG length = 0;
  // The range is decoded here only to refuse a bad sample at once; ReadInto decodes it again when
  // the request is carried out.
  HRESULT hr = SampleRange(sample, &position, &length);
  if (FAILED(hr)) return hr;
  std::lock_guard lock(mutex_);
  if (flushing_) return VFW_E_WRONG_STATE;
  queue_.push_back({ComPtr<IMediaSample>(sample), user});
  changed_.notify_all();
  return S_OK;
}

HRESULT AsyncFileReader::WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) {
  if (!sample || !user) return E_POINTER;
  *sample = nullptr;
  *user = 0;
  Pending next;
  {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return flushing_ || !queue_.empty(); };
    // INFINITE needs its own branch: as a number of milliseconds it would be a finite wait of
    // about 49.7 days.
    if (timeoutMs == INFINITE)
      changed_.wait(lock, ready);
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
      return VFW_E_TIMEOUT;
    if (!queue_.empty()) {
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    if (flushing_) {
      // Hand the request back unread: the caller owns the reference from here on.
      *sample = next.sample.Detach();
      *user = next.user;
      return VFW_E_WRONG_STATE;
    }
  }
  // A failed read still returns the sample and its user value, so the caller can tell which
  // request failed and release it.
  HRESULT hr = ReadInto(next.sample.Get());
  *user = next.user;
  *sample = next.sample.Detach();
  return hr;
}

HRESULT AsyncFileReader::Length(LONGLONG* total, LONGLONG* available) {
  if (!total || !available) return E_POINTER;
  if (!file_.IsOpen()) return VFW_E_NOT_CONNECTED;
  *total = size_;
  *available = size_;
  return S_OK;
}

HRESULT AsyncFileReader::BeginFlush() {
  std::lock_guard lock(mutex_);
  flushing_ = true;
  changed_.notify_all();
  return S_OK;
}

// Waiters need no wake-up, since clearing the flag cannot make their condition true. Requests not
// drained during the flush stay queued and are read normally afterwards.
HRESULT AsyncFileReader::EndFlush() {
  std::lock_guard lock(mutex_);
  flushing_ = false;
  return S_OK;
}
