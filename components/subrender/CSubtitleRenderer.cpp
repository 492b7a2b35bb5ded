/*
 * Copies each YV12 or I420 picture into an output buffer and blends the chosen subtitle stream
 * into the copy. The video uses the transform filter's own two pins, and subtitle pins follow
 * them, a new one appearing when the last is connected. Before drawing, the video thread may wait
 * a limited time for subtitles to be delivered. Stopping or flushing the video releases that wait,
 * and starting to stream or ending the flush allows it again. The selected stream and the
 * visibility switch are atomics, so they can change while pictures flow.
 */
#include "components/subrender/CSubtitleRenderer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/dshow/filters/VideoFormat.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

namespace {

// Output buffers: one being filled while downstream holds the previous one.
constexpr long kOutputBuffers = 2;
// Buffers keep the 64-byte alignment of the decoder's pictures (the layout's rows and planes
// start on such boundaries when the buffer does).
constexpr long kOutputAlignment = 64;

// The picture layout of a YV12 or I420 video type; nothing for any other.
struct PictureLayout {
  int stride = 0, rows = 0, width = 0, height = 0;  // rows: |biHeight|, the rows the buffer holds
  bool i420 = false;                                // U plane before V
};

std::optional<PictureLayout> LayoutOf(const AM_MEDIA_TYPE& type) {
  VideoFormat format;
  const bool i420 = type.subtype == MEDIASUBTYPE_I420 || type.subtype == MEDIASUBTYPE_IYUV;
  // The visible area must begin at the buffer's first pixel, because the layout carries no offset
  // for the drawing code to apply.
  if (type.majortype != MEDIATYPE_Video || (type.subtype != MEDIASUBTYPE_YV12 && !i420) ||
      FAILED(ParseVideoFormat(type, &format)) || format.visible.left != 0 || format.visible.top != 0)
    return std::nullopt;
  return PictureLayout{format.buffer.width, format.buffer.height, format.NativeWidth(), format.NativeHeight(), i420};
}

}  // namespace

CUnknown* CSubtitleRenderer::CreateInstance(IUnknown* outer, HRESULT* phr) {
  CSubtitleRenderer* filter = new (std::nothrow) CSubtitleRenderer(outer, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CSubtitleRenderer::CSubtitleRenderer(IUnknown* outer, HRESULT* phr)
    : CTransformFilter(u"vsfilter", outer, CLSID_SubtitleRenderer), CPosPassThru(nullptr) {
  // Seeking requests go upstream through the video input, pin 0 of the base filter.
  SetSeekingInput(CTransformFilter::GetPin(0));
  // One free subtitle pin exists from the start, so that there is something to connect to.
  if (!AddSubtitlePin() && phr) *phr = E_OUTOFMEMORY;
}

CSubtitleRenderer::~CSubtitleRenderer() = default;

HRESULT CSubtitleRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ISubtitleRendererControl) return GetInterface(static_cast<ISubtitleRendererControl*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// --- pins ---------------------------------------------------------------------------------

bool CSubtitleRenderer::AddSubtitlePin() {
  const int n = subtitlePinCount_.load();
  if (n >= kMaxSubtitlePins) return false;
  HRESULT hr = S_OK;
  const std::u16string name = FormatW(u"Input%d", n + 1);
  subtitlePins_[size_t(n)].reset(new (std::nothrow) CSubtitleInputPin(this, &m_csFilter, &hr, name.c_str()));
  if (!subtitlePins_[size_t(n)] || FAILED(hr)) {
    // A pin whose constructor failed is discarded and the count stays as it was, so the slot can
    // be tried again.
    subtitlePins_[size_t(n)].reset();
    return false;
  }
  // Published only after the slot is filled, so whoever reads the new count finds a pin behind
  // every index below it. With two pins present, the third goes into slot 2 under the name Input3.
  subtitlePinCount_.store(n + 1);
  IncrementPinVersion();
  return true;
}

void CSubtitleRenderer::SubtitlePinConnected(CSubtitleInputPin* pin) {
  CAutoLock hold(&m_csFilter);
  const int n = subtitlePinCount_.load();
  // Only connecting the last pin adds another, so reconnecting an earlier one does not pile up
  // free pins. At the limit nothing is added and the connection still stands.
  if (n > 0 && subtitlePins_[size_t(n - 1)].get() == pin) AddSubtitlePin();
}

int CSubtitleRenderer::GetPinCount() { return 2 + subtitlePinCount_.load(); }

CBasePin* CSubtitleRenderer::GetPin(int n) {
  if (n < 2) return CTransformFilter::GetPin(n);
  // Indices 0 and 1 are the video pins, so index 3 means subtitle slot 1.
  if (n - 2 >= subtitlePinCount_.load()) return nullptr;
  return subtitlePins_[size_t(n - 2)].get();
}

HRESULT CSubtitleRenderer::Stop() {
  CAutoLock hold(&m_csFilter);
  // Set before anything is stopped, so that a video thread inside AwaitSubtitles gives up at its
  // next check instead of holding up the stop.
  waitsReleased_.store(true);
  // The subtitle pins are not among the base filter's own two, so they are made inactive here.
  if (!IsStopped())
    for (int i = 0, n = subtitlePinCount_.load(); i < n; ++i)
      if (subtitlePins_[size_t(i)]->IsConnected()) subtitlePins_[size_t(i)]->Inactive();
  return CTransformFilter::Stop();
}

void CSubtitleRenderer::ResumeWaiting() {
  // Clearing the late marks gives each stream a full wait again after a start or a flush.
  for (int i = 0, n = subtitlePinCount_.load(); i < n; ++i) subtitlePins_[size_t(i)]->late.store(false);
  waitsReleased_.store(false);
}

HRESULT CSubtitleRenderer::StartStreaming() {
  ResumeWaiting();
  return CTransformFilter::StartStreaming();
}

HRESULT CSubtitleRenderer::BeginFlush() {
  // Released before the base begins its flush, so a picture waiting for subtitles does not delay
  // it.
  waitsReleased_.store(true);
  return CTransformFilter::BeginFlush();
}

HRESULT CSubtitleRenderer::EndFlush() {
  // Waiting is allowed again before the base lets new pictures in, so the first of them already
  // waits for its subtitles.
  ResumeWaiting();
  return CTransformFilter::EndFlush();
}

// --- media types --------------------------------------------------------------------------

HRESULT CSubtitleRenderer::CheckInputType(const CMediaType* mtIn) {
  if (LayoutOf(*mtIn)) return S_OK;
  Diag(DiagSeverity::Info,
       "VSFilter.dll subtitle renderer: CheckInputType refused video subtype %s (YV12 or I420 only)",
       WideToUtf8(GuidToString(mtIn->subtype)).c_str());
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSubtitleRenderer::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  // The types must be equal because Transform copies the bytes without converting them.
  return LayoutOf(*mtIn) && *mtOut == *mtIn ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSubtitleRenderer::GetMediaType(int position, CMediaType* pMediaType) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_pInput->CurrentMediaType();
  return S_OK;
}

HRESULT CSubtitleRenderer::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  const std::optional<PictureLayout> layout = LayoutOf(m_pInput->CurrentMediaType());
  const std::optional<size_t> bytes = layout ? YV12BufferSize(layout->stride, layout->rows) : std::nullopt;
  if (!bytes) return E_UNEXPECTED;
  // Taking the larger value keeps any bigger request already in the properties.
  pprop->cBuffers = std::max<long>(pprop->cBuffers, kOutputBuffers);
  pprop->cbBuffer = std::max<long>(pprop->cbBuffer, long(*bytes));
  pprop->cbAlign = std::max<long>(pprop->cbAlign, kOutputAlignment);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = pAllocator->SetProperties(pprop, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant something other than what was asked. Buffers smaller than one picture
  // are refused here, since Transform would drop the pictures that do not fit.
  return actual.cbBuffer >= long(*bytes) ? S_OK : E_FAIL;
}

// --- streaming ----------------------------------------------------------------------------

HRESULT CSubtitleRenderer::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  BYTE* in = nullptr;
  BYTE* out = nullptr;
  if (FAILED(pIn->GetPointer(&in)) || FAILED(pOut->GetPointer(&out))) return E_UNEXPECTED;
  const LONG length = pIn->GetActualDataLength();
  if (length < 0 || length > pOut->GetSize()) {
    Diag(DiagSeverity::Warning, "VSFilter.dll subtitle renderer: Transform dropped a picture of %ld bytes",
         long(length));
    // S_FALSE tells the base class not to deliver this output sample, while streaming continues.
    return S_FALSE;
  }
  // The copy comes first, so the later early returns can pass the picture on unchanged. Drawing
  // touches only the copy, never the upstream buffer.
  std::memcpy(out, in, size_t(length));
  pOut->SetActualDataLength(length);

  // Read once, so the range check and the indexing use the same value even if another thread
  // changes the selection in between.
  const int chosen = chosen_.load();
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timeHr = pIn->GetTime(&start, &stop);
  if (!shown_.load() || chosen < 0 || chosen >= subtitlePinCount_.load() ||
      (timeHr != S_OK && timeHr != VFW_S_NO_STOP_TIME))
    return S_OK;
  SubtitleStream* stream = subtitlePins_[size_t(chosen)]->Stream();
  const std::optional<PictureLayout> layout = LayoutOf(m_pInput->CurrentMediaType());
  if (!stream || !layout) return S_OK;
  std::optional<YV12Picture> picture =
      ViewYV12(out, size_t(length), layout->stride, layout->rows, layout->width, layout->height);
  if (!picture) return S_OK;  // too short to hold the picture: passed on as it came
  // The view takes V as the first chroma plane. I420 stores U first, so without the swap the
  // subtitles' colours would be wrong.
  if (layout->i420) std::swap(picture->u, picture->v);
  // Done last before drawing, so pictures that get no subtitles never wait.
  AwaitSubtitles(*subtitlePins_[size_t(chosen)], start);
  stream->Draw(*picture, start);
  return S_OK;
}

void CSubtitleRenderer::AwaitSubtitles(CSubtitleInputPin& pin, REFERENCE_TIME time) {
  IStreamDelivery* upstream = pin.Delivery();
  if (!upstream) return;
  if (pin.late.load()) {
    // A stream already marked late is only polled with a zero timeout. Pictures then flow at full
    // pace until it catches up, instead of each paying the whole wait.
    if (upstream->WaitDelivered(time, 0) == S_OK) pin.late.store(false);
    return;
  }
  // The wait is cut into slices so that waitsReleased_ is checked between them; one long wait
  // would not notice a stop or flush until it ran out.
  for (DWORD waited = 0; waited < kWaitLimit; waited += kWaitSlice)
    if (waitsReleased_.load() || upstream->WaitDelivered(time, kWaitSlice) == S_OK) return;
  // Marking the pin late also means the warning is logged once per lapse, not for each picture.
  pin.late.store(true);
  Diag(DiagSeverity::Warning,
       "VSFilter.dll subtitle renderer: pin \"%s\": the subtitles due at %.3f s had not arrived after %lu ms; "
       "pictures are drawn with what has arrived until they catch up",
       WideToUtf8(pin.Name()).c_str(), double(time) / 1e7, static_cast<unsigned long>(kWaitLimit));
}

// --- ISubtitleRendererControl -------------------------------------------------------------

HRESULT CSubtitleRenderer::SelectSubtitleStream(INT stream) {
  if (stream < 0) {
    // Any negative number means no subtitles; there is no index to check, so the lock is not
    // needed.
    chosen_.store(-1);
    return S_OK;
  }
  // The lock keeps a newly connected pin from changing the count during the check. A free pin may
  // be chosen too: it has no stream, so Transform passes pictures on unchanged.
  CAutoLock hold(&m_csFilter);
  const int count = subtitlePinCount_.load();
  if (stream >= count) return E_INVALIDARG;
  chosen_.store(stream);
  return S_OK;
}

HRESULT CSubtitleRenderer::SetSubtitlesShown(BOOL shown) {
  // Kept apart from the selection, so hiding subtitles and showing them again returns to the same
  // stream.
  shown_.store(shown != FALSE);
  return S_OK;
}
