// Media types: the AM_MEDIA_TYPE record of the interfaces and CMediaType, a value type that
// owns its format block.
//
// Ownership rules, as on Windows: an AM_MEDIA_TYPE's format block (pbFormat, cbFormat bytes)
// and its pUnk reference belong to the record. Records handed across an interface as
// `AM_MEDIA_TYPE**` (IEnumMediaTypes::Next, IMediaSample::GetMediaType, IAMStreamSelect::Info)
// are allocated with CoTaskMemAlloc by CreateMediaType and freed by the receiver with
// DeleteMediaType; records filled in place (IPin::ConnectionMediaType) are emptied with
// FreeMediaType. Format blocks are always CoTaskMemAlloc memory.
#pragma once

#include <cstddef>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/kernel/WinTypes.h"

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;  // unused, always null here; released with the record when set
  ULONG cbFormat;
  BYTE* pbFormat;
};
static_assert(sizeof(AM_MEDIA_TYPE) == 88 && offsetof(AM_MEDIA_TYPE, formattype) == 44 &&
                  offsetof(AM_MEDIA_TYPE, pUnk) == 64 && offsetof(AM_MEDIA_TYPE, pbFormat) == 80,
              "AM_MEDIA_TYPE layout");
typedef AM_MEDIA_TYPE DMO_MEDIA_TYPE;

// Frees the format block and pUnk of `mt` and zeroes those fields (the GUIDs stay).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then CoTaskMemFree of the record itself; null is accepted.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy into an uninitialised `dst`: E_OUTOFMEMORY leaves dst without a format block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// A CoTaskMemAlloc'd deep copy (for `AM_MEDIA_TYPE**` out-parameters); null when out of
// memory. The receiver frees it with DeleteMediaType.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);

// A media type that owns its format block. It is an AM_MEDIA_TYPE, so it is passed directly
// where `const AM_MEDIA_TYPE*` is asked for. Copies are deep.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  // An empty type: GUID_NULL everywhere, fixed-size samples of size 1, no format block.
  CMediaType();
  // Only the major type set.
  explicit CMediaType(REFGUID major);
  CMediaType(const AM_MEDIA_TYPE& other);
  CMediaType(const CMediaType& other);
  CMediaType(CMediaType&& other) noexcept;
  ~CMediaType();
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  CMediaType& operator=(const CMediaType& other);
  CMediaType& operator=(CMediaType&& other) noexcept;

  // Same major type, subtype, format type and format bytes.
  bool operator==(const AM_MEDIA_TYPE& other) const;
  bool IsValid() const { return majortype != GUID_NULL; }

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* type) { majortype = *type; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* type) { formattype = *type; }
  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
  void SetSampleSize(ULONG size);  // 0 means variable-size samples
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Replaces the format block by a copy of `length` bytes (false when out of memory).
  bool SetFormat(const BYTE* format, ULONG length);
  // Makes the format block `length` bytes long, keeping the common prefix and zeroing the
  // rest; answers the block or null when out of memory.
  BYTE* AllocFormatBuffer(ULONG length);
  BYTE* ReallocFormatBuffer(ULONG length) { return AllocFormatBuffer(length); }
  void ResetFormatBuffer();
  // True when the format block is at least `size` bytes long, so that casting it to a block
  // struct of that size is safe.
  bool HasFormatOfSize(size_t size) const { return pbFormat && cbFormat >= size; }

  // True when the major and sub type of `partial` match (GUID_NULL matches anything).
  bool MatchesPartial(const CMediaType& partial) const;
  bool IsPartiallySpecified() const;

 private:
  void InitEmpty();
};
