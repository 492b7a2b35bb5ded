/*
 * Manages what an AM_MEDIA_TYPE owns, its format block and its pUnk reference, both for bare
 * records and for the value class CMediaType. The free functions do the copying and freeing, and
 * the class builds its constructors, assignments and destructor on them. A record with a format
 * block is its only owner: copies allocate a new block, and moves empty the source.
 */
#include "platform/dshow/MediaType.h"

#include <cstring>

#include "platform/com/Com.h"

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (mt.pUnk) mt.pUnk->Release();
  mt.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
  if (!dst || !src) return E_POINTER;
  *dst = *src;
  // The assignment above also copied the source's block pointer; it is cleared so that a failed
  // allocation cannot leave two records owning one block.
  dst->pbFormat = nullptr;
  dst->cbFormat = 0;
  if (src->cbFormat && src->pbFormat) {
    dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
    if (!dst->pbFormat) {
      // No reference has been counted for dst yet, so the pointer is dropped; a later
      // FreeMediaType would otherwise release one too many.
      dst->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    dst->cbFormat = src->cbFormat;
  }
  if (dst->pUnk) dst->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
  if (!src) return nullptr;
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!copy) return nullptr;
  if (FAILED(CopyMediaType(copy, src))) {
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

void CMediaType::InitEmpty() {
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
  formattype = GUID_NULL;
  pUnk = nullptr;
  cbFormat = 0;
  pbFormat = nullptr;
}

CMediaType::CMediaType() { InitEmpty(); }

CMediaType::CMediaType(REFGUID major) {
  InitEmpty();
  majortype = major;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) {
  InitEmpty();
  // The result is not looked at: when memory runs out, the object has the GUIDs and sample fields
  // but no format block.
  CopyMediaType(this, &other);
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType::CMediaType(CMediaType&& other) noexcept {
  // A plain copy of the fields moves ownership; the source's pointers must then be cleared, or its
  // destructor would free the same block.
  static_cast<AM_MEDIA_TYPE&>(*this) = other;
  other.pbFormat = nullptr;
  other.cbFormat = 0;
  other.pUnk = nullptr;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  // Without this test, self-assignment would free the block before copying from it.
  if (&other == this) return *this;
  FreeMediaType(*this);
  CopyMediaType(this, &other);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) { return *this = static_cast<const AM_MEDIA_TYPE&>(other); }

CMediaType& CMediaType::operator=(CMediaType&& other) noexcept {
  if (&other == this) return *this;
  FreeMediaType(*this);
  static_cast<AM_MEDIA_TYPE&>(*this) = other;
  other.pbFormat = nullptr;
  other.cbFormat = 0;
  other.pUnk = nullptr;
  return *this;
}

bool CMediaType::operator==(const AM_MEDIA_TYPE& other) const {
  if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype) return false;
  if (cbFormat != other.cbFormat) return false;
  return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

void CMediaType::SetSampleSize(ULONG size) {
  // lSampleSize keeps its old value in this case, but GetSampleSize answers 0 while the samples
  // are variable-size.
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
  // Null is also the normal answer for length 0, so it means failure only when bytes were asked
  // for.
  if (!AllocFormatBuffer(length) && length) return false;
  if (length) std::memcpy(pbFormat, format, length);
  return true;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  // An equal length returns the block as it is, with its old contents and not zeroed.
  if (length == cbFormat) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return nullptr;
  // Growing from 40 to 60 bytes copies 40 and zeroes 20; shrinking to 24 copies 24 and zeroes
  // none. The old block is freed only after this, so a failed allocation leaves it intact.
  ULONG keep = cbFormat < length ? cbFormat : length;
  if (keep) std::memcpy(block, pbFormat, keep);
  std::memset(block + keep, 0, length - keep);
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
  if (pbFormat) CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

bool CMediaType::MatchesPartial(const CMediaType& partial) const {
  if (partial.majortype != GUID_NULL && partial.majortype != majortype) return false;
  if (partial.subtype != GUID_NULL && partial.subtype != subtype) return false;
  // Format bytes count only when `partial` names a format type; otherwise its block is ignored.
  if (partial.formattype != GUID_NULL) {
    if (partial.formattype != formattype) return false;
    if (partial.cbFormat != cbFormat) return false;
    if (cbFormat && std::memcmp(partial.pbFormat, pbFormat, cbFormat) != 0) return false;
  }
  return true;
}

bool CMediaType::IsPartiallySpecified() const { return majortype == GUID_NULL || formattype == GUID_NULL; }
