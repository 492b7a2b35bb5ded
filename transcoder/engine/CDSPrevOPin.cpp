/*
 * Negotiates the YV12 connection between the preview source and the display's renderer. The
 * picture format comes from the owning filter, which must have learned it before types are offered
 * or a buffer is sized, since both are built from a snapshot of it. The width of the agreed type
 * goes back to the filter as its row stride. That last step runs at connection and again when a
 * delivered buffer carries a new type.
 */
#include "transcoder/engine/CDSPrevOPin.h"

#include "transcoder/engine/CDSPrevSource.h"

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"

namespace {

// Eight luma bits per pixel plus two 8-bit chroma samples shared by four pixels: 8 + 16 / 4 = 12.
constexpr WORD kYv12BitCount = 12;

BITMAPINFOHEADER Yv12Bitmap(const PreviewFormat& format) {
  BITMAPINFOHEADER bitmap{};
  bitmap.biSize = sizeof(BITMAPINFOHEADER);
  bitmap.biWidth = format.width;
  bitmap.biHeight = format.height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = kYv12BitCount;
  bitmap.biCompression = MakeFourcc('Y', 'V', '1', '2');
  bitmap.biSizeImage = static_cast<DWORD>(format.frameSize);
  return bitmap;
}

}  // namespace

int32_t StrideOf(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biWidth;
  if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader.biWidth;
  return 0;
}

CDSPrevOPin::CDSPrevOPin(CDSPrevSource* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(u"DSPrevSource Output Pin", filter, lock, phr, u"Out"), filter_(filter) {}

HRESULT CDSPrevOPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt && pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_YV12) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDSPrevOPin::GetMediaType(int position, CMediaType* pmt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 1) return VFW_S_NO_MORE_ITEMS;
  const PreviewFormat format = filter_->Format();
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(&MEDIASUBTYPE_YV12);
  pmt->SetSampleSize(static_cast<ULONG>(format.frameSize));
  // Only the VIDEOINFOHEADER2 type can carry the aspect ratio, so it comes first and the plain
  // type is the fallback.
  if (position == 0) {
    VIDEOINFOHEADER2 info{};
    info.AvgTimePerFrame = format.frameDuration;
    info.dwPictAspectRatioX = static_cast<DWORD>(format.aspectX);
    info.dwPictAspectRatioY = static_cast<DWORD>(format.aspectY);
    info.bmiHeader = Yv12Bitmap(format);
    pmt->SetFormatType(&FORMAT_VideoInfo2);
    if (!pmt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
  } else {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = format.frameDuration;
    info.bmiHeader = Yv12Bitmap(format);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    if (!pmt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CDSPrevOPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  // A renderer may ask for rows wider than the picture, such as biWidth 736 for a width of 720. A
  // width of 0 or less leaves the stride as it was.
  if (int32_t stride = StrideOf(*pmt); stride > 0) filter_->SetStride(stride);
  return S_OK;
}

HRESULT CDSPrevOPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const PreviewFormat format = filter_->Format();
  ALLOCATOR_PROPERTIES wanted{};
  wanted.cBuffers = 1;
  wanted.cbBuffer = format.frameSize;
  wanted.cbAlign = 1;
  wanted.cbPrefix = 0;
  ALLOCATOR_PROPERTIES granted{};
  HRESULT hr = allocator->SetProperties(&wanted, &granted);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less than asked, so the granted values are compared
  // with the wanted ones.
  return granted.cBuffers < wanted.cBuffers || granted.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}
