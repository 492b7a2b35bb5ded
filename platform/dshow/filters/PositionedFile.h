// A file read and written at explicit byte offsets, for the File Reader and File Writer.
//
// Every transfer names its offset (an OVERLAPPED position), so several threads may read
// the same open file at once without sharing a file pointer. Failures answer the Win32
// error of the failing call as an HRESULT (0x8007xxxx).
#pragma once

#include <string>

#include "platform/kernel/WinTypes.h"

class PositionedFile {
 public:
  enum class Mode {
    Read,       // an existing file, read only
    Overwrite,  // created, or an existing file truncated to zero bytes
    WriteOver,  // created, or an existing file kept and written over in place
  };

  PositionedFile() = default;
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;
  ~PositionedFile();

  HRESULT Open(const std::u16string& path, Mode mode);
  void Close();
  bool IsOpen() const;

  // Reads up to `length` bytes at `offset`; *got is smaller only at the end of the file.
  HRESULT ReadAt(LONGLONG offset, BYTE* buffer, DWORD length, DWORD* got);
  // Writes all bytes at `offset`, growing the file as needed.
  HRESULT WriteAt(LONGLONG offset, const BYTE* data, DWORD length);
  HRESULT Size(LONGLONG* size);

 private:
  HANDLE file_ = nullptr;  // INVALID_HANDLE_VALUE never stays here; null when closed
};
