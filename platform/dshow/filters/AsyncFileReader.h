// The reading side of the File Reader's output pin (IAsyncReader), independent of pins.
//
// Positions and lengths: SyncRead takes bytes; samples (Request, SyncReadAligned) carry
// their byte range as start and stop times in 100 ns units (bytes x 10,000,000), as the
// pull interface documents. A read that reaches the end of the file fills the bytes that
// exist, sets the sample's data length to that count and answers S_FALSE.
//
// Requests are queued by Request and carried out by WaitForNext on the caller's thread, in
// the order they were queued; nothing reads ahead, so a request costs no memory beyond the
// caller's sample. BeginFlush makes Request fail and makes WaitForNext hand back every queued
// sample unread with VFW_E_WRONG_STATE, and then answer VFW_E_WRONG_STATE with no sample at
// once, so a caller that drains its requests never blocks; EndFlush accepts requests again.
//
// Locking: `mutex_` protects the queue and the flushing flag; reads run outside it (the
// file reads at explicit offsets and is opened before and closed after the streaming, see
// the filter).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/dshow/SampleInterfaces.h"
#include "platform/dshow/filters/PositionedFile.h"

class AsyncFileReader {
 public:
  HRESULT Open(const std::u16string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  void Close();

  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer);
  HRESULT SyncReadAligned(IMediaSample* sample);
  HRESULT Request(IMediaSample* sample, DWORD_PTR user);
  HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user);
  HRESULT Length(LONGLONG* total, LONGLONG* available);
  HRESULT BeginFlush();
  HRESULT EndFlush();

 private:
  struct Pending {
    ComPtr<IMediaSample> sample;  // the queue's own reference until handed back
    DWORD_PTR user = 0;
  };
  // The sample's byte range, checked against its buffer.
  static HRESULT SampleRange(IMediaSample* sample, LONGLONG* position, LONG* length);
  HRESULT ReadInto(IMediaSample* sample);

  PositionedFile file_;
  LONGLONG size_ = 0;  // the file's length when it was opened

  std::mutex mutex_;  // protects queue_ and flushing_
  std::condition_variable changed_;
  std::deque<Pending> queue_;
  bool flushing_ = false;
};
