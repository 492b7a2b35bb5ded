// The File Reader (CLSID_AsyncReader): a source filter that offers a file as a byte stream
// to a splitter that pulls what it needs.
//
// IFileSourceFilter::Load opens the file at once (a splitter reads while the graph is still
// stopped, during connection) and keeps it open until the next Load or the filter's end. The
// one output pin, "Output", offers MEDIATYPE_Stream with the subtype given to Load (else
// MEDIASUBTYPE_NULL) and, once connected, IAsyncReader (AsyncFileReader does the reading).
// The reader never delivers samples itself, so it has no streaming thread and no allocator
// of its own: RequestAllocator sizes the downstream pin's allocator, or a new memory
// allocator.
//
// Lock order: the filter lock (`lock_`, state changes and Load) before the reader's queue
// lock; reads take only the latter, so a splitter's streaming thread never waits for a
// state change.
#pragma once

#include <string>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/FileInterfaces.h"
#include "platform/dshow/filters/AsyncFileReader.h"

class CFileReader;

class CAsyncReaderPin final : public CBasePin, public IAsyncReader {
 public:
  CAsyncReaderPin(CFileReader* filter, CCritSec* lock, AsyncFileReader* reader, HRESULT* phr);

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return CBasePin::QueryInterface(riid, ppv); }
  ULONG AddRef() override { return CBasePin::AddRef(); }
  ULONG Release() override { return CBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBasePin
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
  HRESULT CheckConnect(IPin* pPin) override;

  // IAsyncReader. BeginFlush and EndFlush also stand for IPin's: flushing a pull pin is
  // flushing its requests.
  HRESULT RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) override;
  HRESULT Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
  HRESULT WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
  HRESULT SyncReadAligned(IMediaSample* pSample) override;
  HRESULT SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
  HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CFileReader* reader_filter_;  // owns the pin
  AsyncFileReader* reader_;     // the filter's
};

class CFileReader final : public CBaseFilter, public IFileSourceFilter {
 public:
  CFileReader(IUnknown* outer, HRESULT* phr);
  ~CFileReader() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

  // IFileSourceFilter
  HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // The type the pin offers; false before a file is loaded.
  bool LoadedType(CMediaType* type);

 private:
  CCritSec lock_;           // the filter lock: state, Load, the file name and type
  AsyncFileReader reader_;  // the open file and the request queue
  std::u16string path_;     // empty until Load succeeds
  CMediaType type_;         // MEDIATYPE_Stream with Load's subtype
  CAsyncReaderPin pin_;
};
