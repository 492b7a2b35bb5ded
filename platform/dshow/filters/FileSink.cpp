/*
 * Writes the bytes of media samples at chosen offsets in one file, with the name, mode, file and
 * next position guarded by one mutex. Open uses the path and mode set earlier, and Write works
 * only between Open and Close. The name cannot change while the file is open.
 */
#include "platform/dshow/filters/FileSink.h"

#include "platform/dshow/FileInterfaces.h"
#include "platform/dshow/VfwErrors.h"

HRESULT FileSink::SetFileName(const std::u16string& path) {
  if (path.empty()) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  if (file_.IsOpen()) return VFW_E_WRONG_STATE;
  path_ = path;
  return S_OK;
}

std::u16string FileSink::FileName() {
  std::lock_guard lock(mutex_);
  return path_;
}

HRESULT FileSink::SetMode(DWORD flags) {
  if (flags & ~static_cast<DWORD>(AM_FILE_OVERWRITE)) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  // Accepted while the file is open too, but the flag is read only in Open, so it takes effect at
  // the next one.
  mode_ = flags;
  return S_OK;
}

DWORD FileSink::Mode() {
  std::lock_guard lock(mutex_);
  return mode_;
}

HRESULT FileSink::Open() {
  std::lock_guard lock(mutex_);
  if (path_.empty()) return E_FAIL;
  next_ = 0;
  return file_.Open(path_,
                    (mode_ & AM_FILE_OVERWRITE) ? PositionedFile::Mode::Overwrite : PositionedFile::Mode::WriteOver);
}

void FileSink::Close() {
  std::lock_guard lock(mutex_);
  file_.Close();
}

bool FileSink::IsOpen() {
  std::lock_guard lock(mutex_);
  return file_.IsOpen();
}

HRESULT FileSink::Write(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const LONG length = sample->GetActualDataLength();
  if (length < 0) return E_INVALIDARG;
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));

  std::lock_guard lock(mutex_);
  if (!file_.IsOpen()) return VFW_E_WRONG_STATE;
  const LONGLONG offset = timed ? start : next_;
  if (offset < 0) return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
  hr = file_.WriteAt(offset, data, static_cast<DWORD>(length));
  // If an untimed 50-byte sample is written at 100, next_ becomes 150. A 20-byte sample timed at 0
  // then sets it to 20, so an untimed one after that goes to 20, not 150. A failed write leaves
  // next_ alone.
  if (SUCCEEDED(hr)) next_ = offset + length;
  return hr;
}
