// Allocators: CBaseAllocator keeps a pool of samples and hands them out; CMemAllocator
// backs the pool with one block of process memory (CLSID_MemoryAllocator).
//
// States. Properties can be set only while decommitted and no sample is out. Commit
// allocates the memory (when not already there) and makes GetBuffer hand samples out;
// GetBuffer waits while every sample is out (AM_GBF_NOWAIT: VFW_E_TIMEOUT instead).
// Decommit ends the committed state at once: callers blocked in GetBuffer wake and fail with
// VFW_E_NOT_COMMITTED, later GetBuffer calls fail at once, and the memory is freed when the
// last outstanding sample comes back (samples already out stay valid). This is what ends a
// stop without deadlock: a filter's Inactive decommits, and a producer waiting for a buffer
// is released.
//
// Every sample that is out holds a reference to the allocator, so the allocator (and the
// memory the sample points into) outlives it.
//
// Lock: `lock_` protects every field below it; no outside code runs under it (the
// reference the last returned sample gives back is released after unlocking).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/ComBase.h"
#include "platform/dshow/MediaSample.h"
#include "platform/dshow/SampleInterfaces.h"

class CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(LPCWSTR name, IUnknown* outer, HRESULT* phr = nullptr);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                    DWORD dwFlags) override;
  HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

  bool IsCommitted();

 protected:
  // Creates `count` samples of `size` bytes, aligned, after `prefix` bytes each (called
  // under the lock, decommitted, with no sample out).
  virtual HRESULT Alloc(LONG count, LONG size, LONG align, LONG prefix,
                        std::vector<std::unique_ptr<CMediaSample>>& samples) = 0;
  // Frees what Alloc made (the samples are destroyed by the caller first).
  virtual void Free() = 0;

 private:
  std::mutex lock_;
  std::condition_variable freed_;  // a sample came back or the allocator was decommitted
  ALLOCATOR_PROPERTIES props_{0, 0, 1, 0};
  bool propsSet_ = false;
  bool committed_ = false;
  bool allocated_ = false;
  std::vector<std::unique_ptr<CMediaSample>> samples_;  // all samples
  std::vector<CMediaSample*> free_;                     // those in the pool
};

class CMemAllocator final : public CBaseAllocator {
 public:
  explicit CMemAllocator(LPCWSTR name = u"CMemAllocator", IUnknown* outer = nullptr, HRESULT* phr = nullptr);
  ~CMemAllocator() override;

  // Creation function of CLSID_MemoryAllocator.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

 protected:
  HRESULT Alloc(LONG count, LONG size, LONG align, LONG prefix,
                std::vector<std::unique_ptr<CMediaSample>>& samples) override;
  void Free() override;

 private:
  BYTE* block_ = nullptr;
};

// A new CMemAllocator holding one reference for the caller (null when out of memory).
IMemAllocator* NewMemAllocator();
