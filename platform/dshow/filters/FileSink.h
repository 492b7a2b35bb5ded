// The writing side of the File Writer, independent of pins: where the bytes of each sample
// go.
//
// A sample's start time is the byte offset of its first byte in the file, unscaled (the
// time stamps of the writer's MEDIATYPE_Stream input carry plain byte offsets), so a muxer can go back and rewrite a
// header: samples may arrive in any order and overlap, and the file ends up as if every
// sample had been written at its offset in arrival order. A sample without a start time is
// written right after the previous sample's bytes. The stop time is not used: the sample's
// data length says how many bytes go out.
//
// The file is opened when streaming starts (Open) and closed when it stops (Close). With
// AM_FILE_OVERWRITE an existing file is truncated at Open; without it the file is kept and
// written over in place, so bytes beyond the last one written stay as they were.
//
// Locking: `mutex_` protects everything; Write holds it while the bytes go to disk, so
// Close waits for a write in progress.
#pragma once

#include <mutex>
#include <string>

#include "platform/dshow/SampleInterfaces.h"
#include "platform/dshow/filters/PositionedFile.h"

class FileSink {
 public:
  HRESULT SetFileName(const std::u16string& path);
  std::u16string FileName();
  HRESULT SetMode(DWORD flags);
  DWORD Mode();

  // E_FAIL without a file name; the Win32 error of the open otherwise.
  HRESULT Open();
  void Close();
  bool IsOpen();

  // S_OK, or the error of the write as an HRESULT; VFW_E_WRONG_STATE when not open.
  HRESULT Write(IMediaSample* sample);

 private:
  std::mutex mutex_;  // protects everything below
  std::u16string path_;
  DWORD mode_ = 0;
  PositionedFile file_;
  LONGLONG next_ = 0;  // where a sample without a start time goes
};
