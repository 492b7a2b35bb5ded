// File source and sink interfaces and the pull interface of the File Reader, in COM vtable
// order, with Windows' IIDs.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/SampleInterfaces.h"
#include "platform/kernel/WinTypes.h"

constexpr IID IID_IFileSourceFilter = MakeGuid("56A868A6-0AD4-11CE-B03A-0020AF0BA770");
constexpr IID IID_IFileSinkFilter = MakeGuid("A2104830-7C70-11CF-8BCE-00AA00A3F1A6");
constexpr IID IID_IFileSinkFilter2 = MakeGuid("00855B90-CE1B-11D0-BD4F-00A0C911CE86");
constexpr IID IID_IAsyncReader = MakeGuid("56A868AA-0AD4-11CE-B03A-0020AF0BA770");

class IFileSourceFilter : public IUnknown {
 public:
  virtual HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
  // *ppszFileName is CoTaskMemAlloc'd (caller frees); pmt, when not null, is filled (caller
  // FreeMediaType's it).
  virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};

class IFileSinkFilter : public IUnknown {
 public:
  virtual HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
  virtual HRESULT GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};

// IFileSinkFilter2 modes: truncate an existing file instead of writing over it in place.
#define AM_FILE_OVERWRITE 0x00000001

class IFileSinkFilter2 : public IFileSinkFilter {
 public:
  virtual HRESULT SetMode(DWORD dwFlags) = 0;
  virtual HRESULT GetMode(DWORD* pdwFlags) = 0;
};

// Reads from a byte stream (MEDIATYPE_Stream pins). Samples requested with Request carry
// their byte range as start and stop times (100 ns units count bytes × 10 000 000).
class IAsyncReader : public IUnknown {
 public:
  virtual HRESULT RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                   IMemAllocator** ppActual) = 0;
  virtual HRESULT Request(IMediaSample* pSample, DWORD_PTR dwUser) = 0;
  virtual HRESULT WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) = 0;
  virtual HRESULT SyncReadAligned(IMediaSample* pSample) = 0;
  // S_OK when all lLength bytes were read, S_FALSE when the end of the file came first.
  virtual HRESULT SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) = 0;
  virtual HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
};

ORX_DECLARE_IID(IFileSourceFilter, IID_IFileSourceFilter);
ORX_DECLARE_IID(IFileSinkFilter, IID_IFileSinkFilter);
ORX_DECLARE_IID(IFileSinkFilter2, IID_IFileSinkFilter2);
ORX_DECLARE_IID(IAsyncReader, IID_IAsyncReader);
