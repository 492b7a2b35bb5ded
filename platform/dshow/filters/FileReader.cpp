/*
 * Opens a file and serves it as a byte stream to a downstream filter that pulls its own data. The
 * filter half keeps the open file, its path and its type; the pin half offers that type and passes
 * every read call to the AsyncFileReader both share. Load has to succeed before the pin can
 * connect, because the pin's type and connection checks all ask LoadedType first. Load, GetCurFile
 * and LoadedType take the filter lock, while the pin's read methods go straight to the reader
 * without it.
 */
#include "platform/dshow/filters/FileReader.h"

#include <cstring>

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

// ---- the output pin ----

CAsyncReaderPin::CAsyncReaderPin(CFileReader* filter, CCritSec* lock, AsyncFileReader* reader, HRESULT* phr)
    : CBasePin(u"File Reader output pin", filter, lock, phr, u"Output", PINDIR_OUTPUT),
      reader_filter_(filter),
      reader_(reader) {}

HRESULT CAsyncReaderPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncReaderPin::CheckMediaType(const CMediaType* pmt) {
  CMediaType loaded;
  if (!reader_filter_->LoadedType(&loaded)) return VFW_E_NO_TYPES;
  if (pmt->majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
  // A proposal may leave its subtype open as GUID_NULL. When Load was given no type, the loaded
  // subtype is GUID_NULL too, so any specific subtype is refused.
  return pmt->subtype == loaded.subtype || pmt->subtype == GUID_NULL ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAsyncReaderPin::GetMediaType(int position, CMediaType* pMediaType) {
  if (position < 0) return E_INVALIDARG;
  // One type is offered, so position 1 already ends the enumeration, with a success code rather
  // than an error.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return reader_filter_->LoadedType(pMediaType) ? S_OK : VFW_E_NO_TYPES;
}

HRESULT CAsyncReaderPin::CheckConnect(IPin* pPin) {
  CMediaType loaded;
  if (!reader_filter_->LoadedType(&loaded)) return VFW_E_NO_TYPES;  // nothing loaded yet
  return CBasePin::CheckConnect(pPin);
}

HRESULT CAsyncReaderPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                          IMemAllocator** ppActual) {
  if (!pProps || !ppActual) return E_POINTER;
  *ppActual = nullptr;
  // Works on a copy, so that raising the alignment from 0 to 1 leaves the caller's structure as it
  // was.
  ALLOCATOR_PROPERTIES wanted = *pProps;
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;  // any alignment is fine for this reader
  ALLOCATOR_PROPERTIES actual{};
  // The caller's allocator is taken only if it accepts these properties; a refusal is not an error
  // but leads to a new memory allocator below.
  if (pPreferred && SUCCEEDED(pPreferred->SetProperties(&wanted, &actual))) {
    // The caller receives a reference of its own to release, just as it does when Detach hands
    // over the new allocator.
    pPreferred->AddRef();
    *ppActual = pPreferred;
    return S_OK;
  }
  ComPtr<IMemAllocator> allocator;
  HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void**>(allocator.GetAddressOf()));
  if (FAILED(hr)) return hr;
  hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  *ppActual = allocator.Detach();
  return S_OK;
}

HRESULT CAsyncReaderPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) { return reader_->Request(pSample, dwUser); }

HRESULT CAsyncReaderPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
  return reader_->WaitForNext(dwTimeout, ppSample, pdwUser);
}

HRESULT CAsyncReaderPin::SyncReadAligned(IMediaSample* pSample) { return reader_->SyncReadAligned(pSample); }

HRESULT CAsyncReaderPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
  return reader_->SyncRead(llPosition, lLength, pBuffer);
}

HRESULT CAsyncReaderPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) { return reader_->Length(pTotal, pAvailable); }

HRESULT CAsyncReaderPin::BeginFlush() { return reader_->BeginFlush(); }

HRESULT CAsyncReaderPin::EndFlush() { return reader_->EndFlush(); }

// ---- the filter ----

CFileReader::CFileReader(IUnknown* outer, HRESULT* phr)
    : CBaseFilter(u"File Reader", outer, &lock_, CLSID_AsyncReader, phr), pin_(this, &lock_, &reader_, phr) {}

CFileReader::~CFileReader() = default;

HRESULT CFileReader::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFileReader::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
  if (!pszFileName) return E_POINTER;
  // Held across the open, so LoadedType and GetCurFile see the old path and type or the new pair,
  // but no mixture.
  CAutoLock lock(&lock_);
  // A connected downstream pin has already agreed on a type and may have read from the file, so
  // neither may change beneath it.
  if (pin_.IsConnected() || !IsStopped()) return VFW_E_ALREADY_CONNECTED;
  HRESULT hr = reader_.Open(pszFileName);
  if (FAILED(hr)) {
    path_.clear();  // the previous file was closed by the attempt
    if (DiagEnabled(DiagSeverity::Warning))
      Diag(DiagSeverity::Warning, "%s: Load(\"%s\") cannot open the file: %s", DiagName().c_str(),
           WideToUtf8(pszFileName).c_str(), HResultText(hr).c_str());
    return hr;
  }
  // Set only after the open succeeded: a non-empty path_ is what LoadedType and GetCurFile take as
  // the sign of a loaded file.
  path_ = pszFileName;
  type_ = CMediaType(MEDIATYPE_Stream);
  // Only the subtype of pmt is used; its major type and format are ignored and the pin still
  // offers MEDIATYPE_Stream.
  type_.subtype = pmt ? pmt->subtype : GUID_NULL;  // MEDIASUBTYPE_NULL
  return S_OK;
}

HRESULT CFileReader::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (!ppszFileName) return E_POINTER;
  *ppszFileName = nullptr;
  CAutoLock lock(&lock_);
  if (path_.empty()) return E_FAIL;
  // Counts the terminating zero: a path of 10 characters needs 11 * 2 = 22 bytes.
  const size_t bytes = (path_.size() + 1) * sizeof(char16_t);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, path_.c_str(), bytes);
  if (pmt) {
    // Done before *ppszFileName is set, so on failure the copy is freed here and the caller is
    // left with a null name.
    HRESULT hr = CopyMediaType(pmt, &type_);
    if (FAILED(hr)) {
      CoTaskMemFree(copy);
      return hr;
    }
  }
  *ppszFileName = copy;
  return S_OK;
}

bool CFileReader::LoadedType(CMediaType* type) {
  CAutoLock lock(&lock_);
  if (path_.empty()) return false;
  *type = type_;
  return true;
}
