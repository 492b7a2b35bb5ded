/*
 * Offers raw YV12 pictures of the encoder's input size and sends copies of them down through an
 * output queue. SetInputLayout must come first: until it gives a width, no type is offered or
 * accepted. Active makes or restarts the queue, DeliverCopy fills a free buffer and hands it over,
 * and Inactive aborts the queue.
 */
#include "components/videoenc/CPreviewPin.h"

#include <cstring>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"

CPreviewPin::CPreviewPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName)
    : CBaseOutputPin(u"Encoder preview pin", filter, lock, phr, pinName) {}

HRESULT CPreviewPin::CheckMediaType(const CMediaType* pmt) {
  if (layout_.width == 0) return VFW_E_TYPE_NOT_ACCEPTED;  // input not connected yet
  const std::optional<Yv12Layout> offered = Yv12Layout::FromMediaType(*pmt);
  // Only packed pictures of the input's size: the copy writes rows of `width` bytes.
  if (!offered || offered->width != layout_.width || offered->height != layout_.height ||
      offered->stride != layout_.width || offered->rows != layout_.height)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CPreviewPin::GetMediaType(int position, CMediaType* pmt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (layout_.width == 0) return E_UNEXPECTED;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  vih->rcSource = {0, 0, layout_.width, layout_.height};
  vih->rcTarget = vih->rcSource;
  vih->AvgTimePerFrame = layout_.frameDuration;
  BITMAPINFOHEADER& bmi = vih->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = layout_.width;
  bmi.biHeight = layout_.height;
  bmi.biPlanes = 1;
  // 8 bits of luma per pixel plus two quarter-size chroma planes: 720x576 takes 622,080 bytes.
  bmi.biBitCount = 12;
  bmi.biCompression = MEDIASUBTYPE_YV12.Data1;
  bmi.biSizeImage = DWORD(layout_.PackedSize());
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(&MEDIASUBTYPE_YV12);
  pmt->SetFormatType(&FORMAT_VideoInfo);
  pmt->SetSampleSize(ULONG(layout_.PackedSize()));
  pmt->SetTemporalCompression(FALSE);
  return S_OK;
}

HRESULT CPreviewPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) {
  // One buffer: while the display holds it, later pictures are dropped.
  ALLOCATOR_PROPERTIES wanted{1, LONG(layout_.PackedSize()), 1, 0};
  // Downstream may raise the count, and then more than one picture can be queued or on show at
  // once; the buffer size stays that of one packed picture.
  if (request && request->cBuffers > 1) wanted.cBuffers = request->cBuffers;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than was asked, and a smaller buffer could not hold a picture.
  return actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

HRESULT CPreviewPin::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (!queue_) {
    // Untimed pictures: the count bounds the queue, and the one buffer bounds it to one.
    queue_ = std::make_unique<COutputQueue>(this, m_pFilter);
  } else {
    // Inactive aborted the queue when the last run ended; the same queue is used again.
    queue_->Restart();
  }
  return S_OK;
}

HRESULT CPreviewPin::Inactive() {
  if (queue_) queue_->Abort();
  return CBaseOutputPin::Inactive();
}

// Before the first Active there is no queue and so no picture to stay behind: these three then go
// straight down on the caller's thread.
HRESULT CPreviewPin::QueueEndOfStream() { return queue_ ? queue_->EndOfStream() : DeliverEndOfStream(); }
HRESULT CPreviewPin::QueueBeginFlush() { return queue_ ? queue_->BeginFlush() : DeliverBeginFlush(); }
HRESULT CPreviewPin::QueueEndFlush() { return queue_ ? queue_->EndFlush() : DeliverEndFlush(); }

void CPreviewPin::DeliverCopy(const uint8_t* data) {
  if (!IsConnected()) return;
  IMediaSample* sample = nullptr;
  // With AM_GBF_NOWAIT this fails at once when no buffer is free, which is how a picture is
  // dropped.
  if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT))) return;
  BYTE* out = nullptr;
  const size_t packed = layout_.PackedSize();
  if (SUCCEEDED(sample->GetPointer(&out)) && out && size_t(sample->GetSize()) >= packed) {
    const Yv12Planes in = PlanesOf(layout_, data);
    // YV12 order in the output: Y, V, U.
    const int order[3] = {0, 2, 1};
    for (int k : order) {
      const int w = k == 0 ? layout_.width : layout_.width / 2;
      const int h = k == 0 ? layout_.height : layout_.height / 2;
      // Row by row, because the source stride may exceed the width while the output is packed. At
      // 720x576 the three passes write 414,720, 103,680 and 103,680 bytes.
      for (int row = 0; row < h; ++row) std::memcpy(out + size_t(row) * w, in.plane[k] + size_t(row) * in.stride[k], w);
      out += size_t(w) * h;
    }
    sample->SetActualDataLength(LONG(packed));
    sample->SetTime(nullptr, nullptr);
    sample->SetSyncPoint(TRUE);
    if (queue_) queue_->Receive(sample);  // never waits: the queue holds at most this buffer
  }
  // Gives up this method's own reference, whether or not the picture was queued.
  sample->Release();
}
