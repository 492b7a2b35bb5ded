/*
 * Serves reads at given offsets from a COM reader or a file and turns failed HRESULTs into -1.
 * Neither source keeps a position or caches its size.
 */
#include "components/splitter/ByteSource.h"

#include <algorithm>

#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

AsyncReaderSource::AsyncReaderSource(ComPtr<IAsyncReader> reader, std::string name)
    : reader_(std::move(reader)), name_(std::move(name)) {}

int64_t AsyncReaderSource::Size() {
  LONGLONG total = 0, available = 0;
  if (FAILED(reader_->Length(&total, &available))) return -1;
  // A reader may have less available than its total: 1000 total with 600 available counts as 600.
  return std::max<LONGLONG>(0, std::min(total, available));
}

int AsyncReaderSource::Read(int64_t offset, uint8_t* buffer, int length) {
  const int64_t size = Size();
  if (size < 0 || offset < 0 || length < 0) return -1;
  if (offset >= size) return 0;
  // Trims a read that crosses the end: 4096 bytes at offset 900 of 1000 become 100. At the end
  // itself the answer is 0, which callers can tell from the error value -1.
  const LONG n = LONG(std::min<int64_t>(length, size - offset));
  const HRESULT hr = reader_->SyncRead(offset, n, buffer);
  if (hr != S_OK) return -1;  // S_FALSE: shorter than Length promised
  return int(n);
}

std::unique_ptr<FileByteSource> FileByteSource::Open(const std::u16string& path, HRESULT& hr, std::string& error) {
  std::unique_ptr<FileByteSource> source(new FileByteSource);
  source->name_ = WideToUtf8(path);
  hr = source->file_.Open(path, PositionedFile::Mode::Read);
  if (FAILED(hr)) {
    error = "cannot open: " + HResultText(hr);
    return nullptr;
  }
  return source;
}

int FileByteSource::Read(int64_t offset, uint8_t* buffer, int length) {
  if (offset < 0 || length < 0) return -1;
  DWORD got = 0;
  // No clamp to the size here: the count the file reports is passed on.
  if (FAILED(file_.ReadAt(offset, buffer, DWORD(length), &got))) return -1;
  return int(got);
}

int64_t FileByteSource::Size() {
  LONGLONG size = 0;
  return SUCCEEDED(file_.Size(&size)) ? size : -1;
}
