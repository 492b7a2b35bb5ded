/*
 * Ends the preview branch of the transcoding graph by forwarding format, pictures and flushes to a
 * linked source filter in another graph. The format and the source may arrive in either order:
 * both are kept under sourceLock_, and whichever comes second causes the hand-over. Calls into the
 * source use a local counted reference with the lock released, so the link can change while a
 * picture is being delivered. With no source linked, pictures are accepted and discarded.
 */
#include "transcoder/engine/CDSPrevSink.h"

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"

#include <cstring>
#include <new>

bool PreviewFormatOf(const AM_MEDIA_TYPE& type, PreviewFormat& format) {
  const BITMAPINFOHEADER* bitmap = nullptr;
  format = {};
  if (type.formattype == FORMAT_VideoInfo && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    format.frameDuration = info->AvgTimePerFrame;
    bitmap = &info->bmiHeader;
  } else if (type.formattype == FORMAT_VideoInfo2 && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    format.frameDuration = info->AvgTimePerFrame;
    format.aspectX = static_cast<int32_t>(info->dwPictAspectRatioX);
    format.aspectY = static_cast<int32_t>(info->dwPictAspectRatioY);
    bitmap = &info->bmiHeader;
  } else {
    return false;
  }
  format.compression = bitmap->biCompression;
  format.width = bitmap->biWidth;
  // A negative biHeight marks rows stored top-down; only the size is kept here.
  format.height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
  format.bitsPerPixel = bitmap->biBitCount;
  // Computed in 64 bits so that a huge picture is rejected below instead of wrapping. For 720 x
  // 576 at 12 bits: 12 * 576 * 720 / 8 = 622080 bytes.
  int64_t frameSize = static_cast<int64_t>(format.bitsPerPixel) * format.height * format.width / 8;
  if (format.width <= 0 || format.height <= 0 || frameSize <= 0 || frameSize > INT32_MAX) return false;
  format.frameSize = static_cast<int32_t>(frameSize);
  return true;
}

// CBaseRenderer is the first base, so it is already constructed when its input pin is handed to
// CPosPassThru.
CDSPrevSink::CDSPrevSink(HRESULT* phr)
    : CBaseRenderer(CLSID_DSPrev, u"DSPrevSink", nullptr, phr), CPosPassThru(InputPin()) {}

ComPtr<IBaseFilter> CDSPrevSink::Create() {
  HRESULT hr = S_OK;
  auto* sink = new (std::nothrow) CDSPrevSink(&hr);
  if (!sink) return nullptr;
  // The smart pointer takes the first reference, so returning null after a failed constructor also
  // destroys the sink.
  ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(sink));
  if (FAILED(hr)) return nullptr;
  return filter;
}

HRESULT CDSPrevSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPrevSink) return GetInterface(static_cast<IPrevSink*>(this), ppv);
  // Tested before the base class sees the request, so that seeking is answered by CPosPassThru.
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDSPrevSink::CheckMediaType(const CMediaType* pmt) {
  if (pmt && pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_YV12) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDSPrevSink::SetMediaType(const CMediaType* pmt) {
  PreviewFormat format;
  if (!pmt || !PreviewFormatOf(*pmt, format)) return VFW_E_TYPE_NOT_ACCEPTED;
  ComPtr<IPrevSource> source;
  {
    CAutoLock lock(&sourceLock_);
    format_ = format;
    source = source_;
  }
  if (source) source->SetPreviewFormat(&format);
  return S_OK;
}

ComPtr<IPrevSource> CDSPrevSink::LinkedSource() {
  CAutoLock lock(&sourceLock_);
  return source_;
}

PreviewFormat CDSPrevSink::Format() {
  CAutoLock lock(&sourceLock_);
  return format_;
}

HRESULT CDSPrevSink::Receive(IMediaSample* sample) {
  if (m_bEOS) return VFW_E_SAMPLE_REJECTED_EOS;
  return DoRenderSample(sample);
}

HRESULT CDSPrevSink::DoRenderSample(IMediaSample* sample) {
  // The source's result is ignored, so a dropped preview picture does not become an error in the
  // transcoding graph.
  if (ComPtr<IPrevSource> source = LinkedSource()) source->DeliverPicture(sample);
  return S_OK;
}

HRESULT CDSPrevSink::BeginFlush() {
  if (ComPtr<IPrevSource> source = LinkedSource()) source->NotifyBeginFlush();
  return CBaseRenderer::BeginFlush();
}

HRESULT CDSPrevSink::EndFlush() {
  if (ComPtr<IPrevSource> source = LinkedSource()) source->NotifyEndFlush();
  return CBaseRenderer::EndFlush();
}

HRESULT CDSPrevSink::SetPreviewSource(IPrevSource* source) {
  PreviewFormat format;
  {
    CAutoLock lock(&sourceLock_);
    source_ = source;
    format = format_;
  }
  // A source linked after the connection still learns the picture format.
  if (source && format.frameSize > 0) source->SetPreviewFormat(&format);
  return S_OK;
}
