/*
 * Wraps one Win32 file handle and moves data at offsets the caller names. Open must succeed before
 * a transfer or Size; until then, and after Close, they answer ERROR_INVALID_HANDLE as an HRESULT.
 * The handle is the only state, and At turns each offset into the position that accompanies the
 * call.
 */
#include "platform/dshow/filters/PositionedFile.h"

#include "platform/com/HResult.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Sync.h"

namespace {

// A recorded error of zero would convert to S_OK, so it is replaced to keep a failed call a
// failure.
HRESULT LastErrorResult() {
  DWORD error = GetLastError();
  return HRESULT_FROM_WIN32(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
}

OVERLAPPED At(LONGLONG offset) {
  OVERLAPPED position{};
  // Splits the 64-bit offset into halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
  position.Offset = static_cast<DWORD>(static_cast<ULONGLONG>(offset));
  position.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(offset) >> 32);
  return position;
}

}  // namespace

PositionedFile::~PositionedFile() { Close(); }

HRESULT PositionedFile::Open(const std::u16string& path, Mode mode) {
  // The old file is closed first, so a failed Open leaves the object closed rather than on the
  // previous file.
  Close();
  DWORD access = mode == Mode::Read ? GENERIC_READ : GENERIC_WRITE;
  DWORD disposition = mode == Mode::Read ? OPEN_EXISTING : mode == Mode::Overwrite ? CREATE_ALWAYS : OPEN_ALWAYS;
  HANDLE file =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so it is tested before file_
  // is set.
  if (file == INVALID_HANDLE_VALUE) return LastErrorResult();
  file_ = file;
  return S_OK;
}

void PositionedFile::Close() {
  if (file_) CloseHandle(file_);
  file_ = nullptr;
}

bool PositionedFile::IsOpen() const { return file_ != nullptr; }

HRESULT PositionedFile::ReadAt(LONGLONG offset, BYTE* buffer, DWORD length, DWORD* got) {
  *got = 0;
  if (!file_) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  if (offset < 0) return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
  OVERLAPPED position = At(offset);
  return ReadFile(file_, buffer, length, got, &position) ? S_OK : LastErrorResult();
}

HRESULT PositionedFile::WriteAt(LONGLONG offset, const BYTE* data, DWORD length) {
  if (!file_) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  if (offset < 0) return HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK);
  OVERLAPPED position = At(offset);
  DWORD written = 0;
  return WriteFile(file_, data, length, &written, &position) ? S_OK : LastErrorResult();
}

HRESULT PositionedFile::Size(LONGLONG* size) {
  LARGE_INTEGER value{};
  if (!file_) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  if (!GetFileSizeEx(file_, &value)) return LastErrorResult();
  *size = value.QuadPart;
  return S_OK;
}
