/*
 * Runs a pool of samples: Commit has the derived class create them, GetBuffer takes one from
 * free_, and the sample's last Release brings it back through ReleaseBuffer. The pool is at rest
 * when free_ and samples_ have the same size, and only then, while decommitted, is the memory
 * freed, by Decommit or by the last sample to return. CMemAllocator supplies the memory as one
 * aligned block cut into equal strides.
 */
#include "platform/dshow/MemAllocator.h"

#include <cstdlib>
#include <new>

#include "platform/com/Com.h"
#include "platform/dshow/ClassIds.h"
#include "platform/dshow/VfwErrors.h"

CBaseAllocator::CBaseAllocator(LPCWSTR name, IUnknown* outer, HRESULT* phr) : CUnknown(name, outer, phr) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

bool CBaseAllocator::IsCommitted() {
  std::lock_guard<std::mutex> hold(lock_);
  return committed_;
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  // Being decommitted is not enough: samples may still be out, and they point into memory laid out
  // by the old properties.
  if (free_.size() != samples_.size()) return VFW_E_BUFFERS_OUTSTANDING;
  LONG align = pRequest->cbAlign;
  // A power of two shares no bits with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
  // is refused.
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
  // The prefix plus the buffer is rounded up to the alignment; the granted buffer size is
  // what remains after the prefix.
  LONGLONG total = LONGLONG(pRequest->cbBuffer) + pRequest->cbPrefix;
  // For cbBuffer 1000, cbPrefix 4 and cbAlign 16, the total of 1004 becomes 1008 and the granted
  // buffer size is 1004.
  total = (total + align - 1) / align * align;
  if (total > 0x7FFFFFFF) return E_OUTOFMEMORY;
  props_ = *pRequest;
  props_.cbBuffer = LONG(total) - pRequest->cbPrefix;
  propsSet_ = true;
  if (allocated_) {  // new properties take effect at the next Commit
    samples_.clear();
    free_.clear();
    Free();
    allocated_ = false;
  }
  *pActual = props_;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (!pProps) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *pProps = props_;
  return S_OK;
}

HRESULT CBaseAllocator::Commit() {
  std::lock_guard<std::mutex> hold(lock_);
  if (committed_) return S_OK;
  if (!propsSet_ || props_.cBuffers <= 0 || props_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
  // A Commit that follows a Decommit while samples are still out finds the pool in place and uses
  // it again; those samples rejoin free_ when released.
  if (!allocated_) {
    samples_.clear();
    HRESULT hr = Alloc(props_.cBuffers, props_.cbBuffer, props_.cbAlign, props_.cbPrefix, samples_);
    if (FAILED(hr)) {
      // Alloc can fail after making some of the samples, so the partial set and the block are both
      // dropped.
      samples_.clear();
      Free();
      return hr;
    }
    free_.clear();
    for (auto& s : samples_) free_.push_back(s.get());
    allocated_ = true;
  }
  committed_ = true;
  return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!committed_) return S_OK;
    committed_ = false;
    // With a sample still out, the pool stays and ReleaseBuffer frees it later.
    if (free_.size() == samples_.size() && allocated_) {
      samples_.clear();
      free_.clear();
      Free();
      allocated_ = false;
    }
  }
  // Every waiter must wake to see the decommitted state, so notifying one would not do.
  freed_.notify_all();
  return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  CMediaSample* sample = nullptr;
  {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      // Tested again after each wait, and before free_, which may still hold samples while a
      // decommitted pool waits for the others.
      if (!committed_) return VFW_E_NOT_COMMITTED;
      if (!free_.empty()) break;
      if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      freed_.wait(hold);
    }
    sample = free_.back();
    free_.pop_back();
  }
  NonDelegatingAddRef();  // held by the outstanding sample
  sample->AddRef();
  *ppBuffer = sample;
  return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  if (!pBuffer) return E_POINTER;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The cast relies on pBuffer being a sample of this pool.
    free_.push_back(static_cast<CMediaSample*>(pBuffer));
    if (!committed_ && allocated_ && free_.size() == samples_.size()) {
      // This destroys pBuffer as well, so nothing may touch the sample from here on.
      samples_.clear();
      free_.clear();
      Free();
      allocated_ = false;
    }
  }
  // One returned sample can serve one waiter. The call must precede the release below, which may
  // destroy freed_ with the allocator.
  freed_.notify_one();
  NonDelegatingRelease();  // the outstanding sample's reference; may delete this
  return S_OK;
}

CMemAllocator::CMemAllocator(LPCWSTR name, IUnknown* outer, HRESULT* phr) : CBaseAllocator(name, outer, phr) {}

// Free is called here because a base destructor can no longer reach this override. The samples are
// destroyed afterwards by the base, and their destructor does not touch the buffer.
CMemAllocator::~CMemAllocator() { Free(); }

HRESULT CMemAllocator::Alloc(LONG count, LONG size, LONG align, LONG prefix,
                             std::vector<std::unique_ptr<CMediaSample>>& samples) {
  // Each buffer takes prefix + size bytes, a multiple of the alignment (SetProperties made
  // it so); the block starts on an alignment boundary.
  size_t stride = size_t(size) + size_t(prefix);
  size_t bytes = stride * size_t(count);
  // std::aligned_alloc is given a size that is a multiple of the alignment: where max_align_t
  // needs 16, three buffers of 40 bytes with align 8 ask for 128 bytes, not 120.
  size_t alignment = align < LONG(alignof(std::max_align_t)) ? alignof(std::max_align_t) : size_t(align);
  block_ = static_cast<BYTE*>(std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment));
  if (!block_) return E_OUTOFMEMORY;
  // Each sample points past its prefix: with stride 1008 and prefix 4, sample 2 starts at offset
  // 2020.
  for (LONG i = 0; i < count; ++i) {
    auto sample = std::unique_ptr<CMediaSample>(new (std::nothrow)
                                                    CMediaSample(this, block_ + stride * size_t(i) + prefix, size));
    if (!sample) return E_OUTOFMEMORY;
    samples.push_back(std::move(sample));
  }
  return S_OK;
}

void CMemAllocator::Free() {
  std::free(block_);
  block_ = nullptr;
}

HRESULT CMemAllocator::Create(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  auto* allocator = new (std::nothrow) CMemAllocator(u"CMemAllocator", outer);
  if (!allocator) return E_OUTOFMEMORY;
  // A temporary reference: if the query fails, the release below deletes the allocator; otherwise
  // the caller's reference keeps it.
  allocator->NonDelegatingAddRef();
  HRESULT hr = allocator->NonDelegatingQueryInterface(riid, ppv);
  allocator->NonDelegatingRelease();
  return hr;
}

IMemAllocator* NewMemAllocator() {
  auto* allocator = new (std::nothrow) CMemAllocator();
  if (!allocator) return nullptr;
  allocator->NonDelegatingAddRef();
  return allocator;
}

namespace {
// The comma expression yields a value for the constant, so that registration runs as part of its
// initialisation.
const bool registered = (RegisterBuiltinClass(CLSID_MemoryAllocator, &CMemAllocator::Create), true);
}  // namespace
