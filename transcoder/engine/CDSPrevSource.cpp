/*
 * Carries pictures from the transcoding graph into the display graph on the caller's thread. A
 * format must be set first; the pin then negotiates a type and stores the stride. Each delivery
 * tests the state, takes a free buffer, adopts a type change attached to it, copies the picture
 * and passes it on. Negotiation and delivery share format_ and stride_ under deliveryLock_.
 * Dropped pictures are reported as success, so the sender sees no difference.
 */
#include "transcoder/engine/CDSPrevSource.h"

#include "platform/dshow/MediaType.h"
#include "platform/kernel/Diagnostics.h"

#include <cstring>
#include <new>

bool CopyYv12(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, int32_t width, int32_t height,
              int32_t stride) {
  if (!in || !out || width <= 0 || height <= 0 || stride < width) return false;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height), s = static_cast<size_t>(stride);
  // For 720 x 576 at stride 736 the input must hold 622080 bytes and the output 736 * 576 + 2 *
  // 368 * 288 = 635904.
  const size_t chromaWidth = w / 2, chromaHeight = h / 2, chromaStride = s / 2;
  if (inSize < w * h + 2 * chromaWidth * chromaHeight) return false;
  if (outSize < s * h + 2 * chromaStride * chromaHeight) return false;
  for (size_t row = 0; row < h; ++row) std::memcpy(out + row * s, in + row * w, w);
  in += w * h;
  out += s * h;
  for (int plane = 0; plane < 2; ++plane) {
    for (size_t row = 0; row < chromaHeight; ++row)
      std::memcpy(out + row * chromaStride, in + row * chromaWidth, chromaWidth);
    in += chromaWidth * chromaHeight;
    out += chromaStride * chromaHeight;
  }
  return true;
}

CDSPrevSource::CDSPrevSource(HRESULT* phr) : CBaseFilter(u"DSPrevSource", nullptr, &filterLock_, CLSID_DSPrev, phr) {
  pin_.reset(new (std::nothrow) CDSPrevOPin(this, &filterLock_, phr));
  if (!pin_ && phr) *phr = E_OUTOFMEMORY;
}

CDSPrevSource::~CDSPrevSource() = default;

ComPtr<IBaseFilter> CDSPrevSource::Create() {
  HRESULT hr = S_OK;
  auto* source = new (std::nothrow) CDSPrevSource(&hr);
  if (!source) return nullptr;
  ComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(source));
  if (FAILED(hr)) return nullptr;
  return filter;
}

HRESULT CDSPrevSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPrevSource) return GetInterface(static_cast<IPrevSource*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CDSPrevSource::GetPin(int n) { return n == 0 ? pin_.get() : nullptr; }

PreviewFormat CDSPrevSource::Format() {
  CAutoLock lock(&deliveryLock_);
  return format_;
}

void CDSPrevSource::SetStride(int32_t stride) {
  CAutoLock lock(&deliveryLock_);
  stride_ = stride;
}

int32_t CDSPrevSource::Stride() {
  CAutoLock lock(&deliveryLock_);
  return stride_;
}

HRESULT CDSPrevSource::SetPreviewFormat(const PreviewFormat* format) {
  if (!format) return E_POINTER;
  CAutoLock lock(&deliveryLock_);
  format_ = *format;
  // The width stands in only until a stride has been negotiated; a stride already set is kept.
  if (stride_ == 0) stride_ = format_.width;
  return S_OK;
}

bool CDSPrevSource::CanDeliver() {
  // The lock is gone by the time the caller uses the answer, so the display may stop in between.
  // DeliverPicture therefore still has to cope with a failed buffer request.
  CAutoLock lock(&filterLock_);
  return !IsStopped() && pin_->IsConnected();
}

// Reads format_ and stride_ without locking, so it must be called with deliveryLock_ held, as
// DeliverPicture does.
bool CDSPrevSource::CopyPicture(IMediaSample* in, IMediaSample* out) {
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  if (FAILED(in->GetPointer(&source)) || FAILED(out->GetPointer(&target))) return false;
  const LONG inSize = in->GetActualDataLength();
  const LONG outSize = out->GetSize();
  if (inSize < 0 || outSize < 0) return false;
  if (!CopyYv12(source, static_cast<size_t>(inSize), target, static_cast<size_t>(outSize), format_.width,
                format_.height, stride_))
    return false;
  const int64_t used = static_cast<int64_t>(stride_) * format_.height * 3 / 2;
  out->SetActualDataLength(static_cast<long>(used));
  return true;
}

HRESULT CDSPrevSource::DeliverPicture(IMediaSample* sample) {
  if (!sample || !CanDeliver()) return S_OK;
  CAutoLock lock(&deliveryLock_);
  ComPtr<IMediaSample> buffer;
  // Never wait for a buffer: a display that holds its only buffer drops the picture.
  if (FAILED(pin_->GetDeliveryBuffer(buffer.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT)) || !buffer) return S_OK;
  AM_MEDIA_TYPE* changed = nullptr;
  if (buffer->GetMediaType(&changed) == S_OK && changed) {
    // The attached type is the caller's to free, hence the copy and the delete. SetMediaType takes
    // deliveryLock_ again through SetStride, which works because the owning thread can re-enter a
    // CCritSec. The new stride must be in place before the picture is copied.
    CMediaType type(*changed);
    DeleteMediaType(changed);
    pin_->SetMediaType(&type);
  }
  if (!CopyPicture(sample, buffer.Get())) {
    Diag(DiagSeverity::Debug, "DSPrevSource: picture dropped (%dx%d, stride %d, input %d bytes, buffer %d bytes)",
         format_.width, format_.height, stride_, sample->GetActualDataLength(), buffer->GetSize());
    return S_OK;
  }
  // Without time stamps the renderer shows the picture at once instead of waiting for a
  // presentation time.
  buffer->SetTime(nullptr, nullptr);
  buffer->SetSyncPoint(TRUE);
  pin_->Deliver(buffer.Get());
  return S_OK;
}

HRESULT CDSPrevSource::NotifyBeginFlush() {
  if (CanDeliver()) pin_->DeliverBeginFlush();
  return S_OK;
}

HRESULT CDSPrevSource::NotifyEndFlush() {
  if (CanDeliver()) pin_->DeliverEndFlush();
  return S_OK;
}
