/*
 * Turns each YV12 input picture into a YV12 output picture by handing both buffers to pipeline_,
 * which also gives the output size while types are negotiated. Buffer geometry travels in the
 * media type: GetMediaType writes the pitch into biWidth and the visible size into rcSource, and
 * LayoutOf reads them back for the type checks, buffer sizing and Transform. Once StartStreaming
 * has made queue_, finished samples, end of stream, segments and flushes go through it; before
 * that the base class handles them. The setters pass their values to pipeline_, and mediaTime_
 * links Transform to GetMediaTime.
 */
#include "components/postvideo/CPostVideoFilter.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/dshow/filters/VideoFormat.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

namespace {

// The mode numbers the program passes (PostVideoInterfaces.h).
constexpr LONG kLogoPositionMode = 10;
constexpr LONG kBottomCentreMode = 8;
// Of the two placement modes, only this one uses the caller's y.
constexpr LONG kAboveBottomMode = 12;
// Output buffers: one being filled while the queue's thread delivers the previous one and
// the encoder (or renderer) holds the one before.
constexpr long kOutputBuffers = 3;
// Output buffers start on a 64-byte boundary (AVX-512 loads and swscale's vector stores;
// with PaddedStride every row does too).
constexpr long kOutputAlignment = 64;

// A YV12 picture's buffer layout from a media type: pitch, rows held, visible size.
struct Yv12Layout {
  // stride and rows describe the memory, width and height the picture inside it; mixing them up
  // would show padding or read rows at the wrong offset.
  int stride = 0, rows = 0, width = 0, height = 0;
};

// Returns false for anything but YV12 with a video format block that parses, and leaves *layout
// untouched then, so callers must test the result first.
bool LayoutOf(const AM_MEDIA_TYPE& type, Yv12Layout* layout) {
  VideoFormat format;
  if (type.subtype != MEDIASUBTYPE_YV12 || FAILED(ParseVideoFormat(type, &format))) return false;
  // The visible part must start at the buffer's corner: pictures are cut there only.
  if (format.visible.left != 0 || format.visible.top != 0) return false;
  // For example, a 720 pixel wide picture in rows padded to 768 bytes gives stride 768 and width
  // 720.
  layout->stride = format.buffer.width;
  layout->rows = format.buffer.height;
  layout->width = format.NativeWidth();
  layout->height = format.NativeHeight();
  return true;
}

// File names go to the system as its own bytes (see NativeToWide).
std::string Native(LPCWSTR path) { return path ? WideToNative(path) : std::string(); }

// The shared report for setters that can fail: the call's name, the file or font face it was
// given, and the reason the pipeline returned.
void ReportFailure(const char* call, const std::string& subject, const std::string& error) {
  Diag(DiagSeverity::Error, "KelpPostVideoEx.ax post-video filter: %s(\"%s\") failed: %s", call, subject.c_str(),
       error.c_str());
}

OverlaySchedule Schedule(LONG times, LONG seconds, BYTE always) { return {int(times), int(seconds), always != 0}; }

}  // namespace

// *phr is written here only when the allocation fails; the nothrow form turns that into a null
// return, so no exception crosses into the COM caller.
CUnknown* CPostVideoFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  CPostVideoFilter* filter = new (std::nothrow) CPostVideoFilter(outer, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

// The pass-through base starts without a pin and receives the input pin in the body, because pins
// can be asked for only once CTransformFilter has been constructed.
CPostVideoFilter::CPostVideoFilter(IUnknown* outer, HRESULT*)
    : CTransformFilter(u"PostvideoEx", outer, CLSID_PostVideo), CPosPassThru(nullptr) {
  SetSeekingInput(GetPin(0));
}

// Each cast selects the base whose vtable the caller expects, which matters with several COM bases
// in one object. IMediaSeeking is answered by the CPosPassThru part; other interfaces fall through
// to the transform base.
HRESULT CPostVideoFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IPostVideoControl) return GetInterface(static_cast<IPostVideoControl*>(this), ppv);
  if (riid == IID_IPostVideoSubtitle) return GetInterface(static_cast<IPostVideoSubtitle*>(this), ppv);
  if (riid == IID_IPostVideoOverlay) return GetInterface(static_cast<IPostVideoOverlay*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// --- media types ------------------------------------------------------------------------

HRESULT CPostVideoFilter::CheckInputType(const CMediaType* mtIn) {
  Yv12Layout layout;
  if (mtIn->majortype == MEDIATYPE_Video && LayoutOf(*mtIn, &layout)) return S_OK;
  Diag(DiagSeverity::Info,
       "KelpPostVideoEx.ax post-video filter: CheckInputType refused subtype %s (YV12 video with a video "
       "info block only)",
       WideToUtf8(GuidToString(mtIn->subtype)).c_str());
  return VFW_E_TYPE_NOT_ACCEPTED;
}

// The output must have exactly the visible size the pipeline gives for this input at the moment of
// the call, so an earlier SetOutputSize or SetCrop can change the answer. Only the pitch is free,
// as long as it covers a row.
HRESULT CPostVideoFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  Yv12Layout in, out;
  if (mtOut->majortype != MEDIATYPE_Video || !LayoutOf(*mtIn, &in) || !LayoutOf(*mtOut, &out))
    return VFW_E_TYPE_NOT_ACCEPTED;
  int w = 0, h = 0;
  pipeline_.OutputSizeFor(in.width, in.height, &w, &h);
  return out.width == w && out.height == h && out.stride >= w ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPostVideoFilter::GetMediaType(int position, CMediaType* pMediaType) {
  if (position < 0) return E_INVALIDARG;
  // There is a single output type, at position 0; this status ends the caller's enumeration.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& input = m_pInput->CurrentMediaType();
  Yv12Layout in;
  if (!LayoutOf(input, &in)) return E_UNEXPECTED;
  int w = 0, h = 0;
  pipeline_.OutputSizeFor(in.width, in.height, &w, &h);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  // Rows padded for swscale to write straight into the buffer (YV12Picture.h).
  const int stride = PaddedStride(w);
  // With w = 720, h = 480 and a stride of 768, YV12's 12 bits per pixel make 768 * 480 * 3 / 2 =
  // 552960 bytes. The size comes from the padded stride, not from w.
  const size_t bytes = *YV12BufferSize(stride, h);  // w, h <= kMaxOutputSide: always in range
  vih->rcSource = RECT{0, 0, w, h};
  vih->rcTarget = vih->rcSource;
  // The frame duration is carried over so that downstream still learns the frame rate. The size
  // test comes before each cast, since a shorter format block would be read past its end.
  if (input.formattype == FORMAT_VideoInfo && input.HasFormatOfSize(sizeof(VIDEOINFOHEADER)))
    vih->AvgTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER*>(input.Format())->AvgTimePerFrame;
  else if (input.formattype == FORMAT_VideoInfo2 && input.HasFormatOfSize(sizeof(VIDEOINFOHEADER2)))
    vih->AvgTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER2*>(input.Format())->AvgTimePerFrame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // biWidth holds the pitch, so the visible width survives only in rcSource; LayoutOf depends on
  // both when this type comes back.
  vih->bmiHeader.biWidth = stride;
  vih->bmiHeader.biHeight = h;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 12;
  vih->bmiHeader.biCompression = MakeFourcc('Y', 'V', '1', '2');
  vih->bmiHeader.biSizeImage = DWORD(bytes);
  pMediaType->SetType(&MEDIATYPE_Video);
  pMediaType->SetSubtype(&MEDIASUBTYPE_YV12);
  pMediaType->SetFormatType(&FORMAT_VideoInfo);
  pMediaType->SetTemporalCompression(FALSE);
  pMediaType->SetSampleSize(ULONG(bytes));
  return S_OK;
}

HRESULT CPostVideoFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  Yv12Layout out;
  if (!LayoutOf(m_pOutput->CurrentMediaType(), &out)) return E_UNEXPECTED;
  const std::optional<size_t> bytes = YV12BufferSize(out.stride, out.rows);
  if (!bytes) return E_UNEXPECTED;
  // Taking the larger value in each field keeps whatever the downstream pin asked for and only
  // raises it to this filter's needs.
  pprop->cBuffers = std::max<long>(pprop->cBuffers, kOutputBuffers);
  pprop->cbBuffer = std::max<long>(pprop->cbBuffer, long(*bytes));
  pprop->cbAlign = std::max<long>(pprop->cbAlign, kOutputAlignment);
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAllocator->SetProperties(pprop, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than requested, so the granted size is compared
  // with a whole picture before it is accepted.
  return actual.cbBuffer >= long(*bytes) ? S_OK : E_FAIL;
}

// --- streaming --------------------------------------------------------------------------

HRESULT CPostVideoFilter::StartStreaming() {
  // Each run starts from zero, so GetMediaTime does not report the previous run's position and an
  // untimed first picture is drawn as time 0.
  mediaTime_.store(0);
  if (!queue_) {
    // Untimed or timed, the allocator's few buffers bound the queue long before its own limits.
    queue_ = std::unique_ptr<COutputQueue>(new (std::nothrow) COutputQueue(m_pOutput, this));
    if (!queue_) return E_OUTOFMEMORY;
  } else {
    // StopStreaming aborted this queue but kept it; without the restart it would stay aborted for
    // the new run.
    queue_->Restart();
  }
  return S_OK;
}

HRESULT CPostVideoFilter::StopStreaming() {
  if (queue_) queue_->Abort();
  return S_OK;
}

// Without a queue (never started) each call behaves as the base class's.
HRESULT CPostVideoFilter::DeliverTransformed(IMediaSample* out) {
  return queue_ ? queue_->Receive(out)
                : CTransformFilter::DeliverTransformed(out);  // the queue takes its own reference
}

// End of stream goes through the queue so that it reaches downstream after the pictures still
// waiting there. The base class's method is bypassed on this path, so its delivered flag is set
// here.
HRESULT CPostVideoFilter::EndOfStream() {
  if (!m_pOutput->IsConnected() || !queue_) return CTransformFilter::EndOfStream();
  m_bEOSDelivered = true;
  return queue_->EndOfStream();
}

HRESULT CPostVideoFilter::BeginFlush() {
  if (!m_pOutput->IsConnected() || !queue_) return CTransformFilter::BeginFlush();
  return queue_->BeginFlush();
}

HRESULT CPostVideoFilter::EndFlush() {
  // Cleared before the paths part, so that the stream after a flush, such as after a seek, can end
  // and signal its end again.
  m_bEOSDelivered = false;
  if (!m_pOutput->IsConnected() || !queue_) return CTransformFilter::EndFlush();
  return queue_->EndFlush();
}

// Queued like the samples, so pictures of the old segment still waiting are delivered before the
// new segment's times apply.
HRESULT CPostVideoFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (!m_pOutput->IsConnected() || !queue_) return CTransformFilter::NewSegment(tStart, tStop, dRate);
  return queue_->NewSegment(tStart, tStop, dRate);
}

HRESULT CPostVideoFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timeHr = pIn->GetTime(&start, &stop);
  // A sample without a stop time still has a valid start. One without any time reuses the last
  // known start, so overlays keep their place in the schedule instead of jumping to zero.
  if (timeHr == S_OK || timeHr == VFW_S_NO_STOP_TIME)
    mediaTime_.store(start);
  else
    start = mediaTime_.load();

  Yv12Layout inLayout, outLayout;
  if (!LayoutOf(m_pInput->CurrentMediaType(), &inLayout) || !LayoutOf(m_pOutput->CurrentMediaType(), &outLayout))
    return E_UNEXPECTED;
  BYTE* inData = nullptr;
  BYTE* outData = nullptr;
  if (FAILED(pIn->GetPointer(&inData)) || FAILED(pOut->GetPointer(&outData))) return E_UNEXPECTED;
  const LONG inLength = pIn->GetActualDataLength();
  // A negative length becomes 0 before the cast; converted directly to size_t it would turn into a
  // huge size and defeat the check for pictures that are too small.
  std::optional<YV12Picture> in = ViewYV12(inData, inLength > 0 ? size_t(inLength) : 0, inLayout.stride, inLayout.rows,
                                           inLayout.width, inLayout.height);
  if (!in) {
    Diag(DiagSeverity::Warning,
         "KelpPostVideoEx.ax post-video filter: Transform dropped a picture of %ld bytes, too small for %dx%d YV12",
         long(inLength), inLayout.stride, inLayout.rows);
    // S_FALSE tells the transform base to skip this sample without an error, so one short picture
    // does not stop the stream.
    return S_FALSE;
  }
  // The output is measured by its capacity, GetSize, because its actual data length is set only
  // after the picture has been written.
  const std::optional<size_t> outBytes = YV12BufferSize(outLayout.stride, outLayout.rows);
  std::optional<YV12Picture> out = outBytes ? ViewYV12(outData, size_t(pOut->GetSize()), outLayout.stride,
                                                       outLayout.rows, outLayout.width, outLayout.height)
                                            : std::nullopt;
  if (!out) return E_UNEXPECTED;
  // start is in 100 ns units and is the clock against which the pipeline places its timed
  // overlays.
  if (!pipeline_.Process(*in, *out, start)) {
    Diag(DiagSeverity::Error, "KelpPostVideoEx.ax post-video filter: Transform cannot scale %dx%d to %dx%d", in->width,
         in->height, out->width, out->height);
    return E_FAIL;
  }
  pOut->SetActualDataLength(LONG(*outBytes));
  return S_OK;
}

// --- IPostVideoControl ------------------------------------------------------------------

HRESULT CPostVideoFilter::SetOutputSize(LONG width, LONG height) {
  // Zero is accepted for either side; only negative values and those above kMaxOutputSide are
  // refused, which keeps the size arithmetic in GetMediaType in range.
  if (width < 0 || height < 0 || width > kMaxOutputSide || height > kMaxOutputSide) return E_INVALIDARG;
  pipeline_.SetOutputSize(width, height);
  return S_OK;
}

HRESULT CPostVideoFilter::SetCrop(LONG left, LONG right, LONG top, LONG bottom) {
  // Only the sign can be checked here, as the margins are not compared with a picture size at this
  // point.
  if (left < 0 || right < 0 || top < 0 || bottom < 0) return E_INVALIDARG;
  pipeline_.SetCrop(CropMargins{int(left), int(right), int(top), int(bottom)});
  return S_OK;
}

HRESULT CPostVideoFilter::GetMediaTime(LONGLONG* time) {
  if (!time) return E_POINTER;
  *time = mediaTime_.load();
  return S_OK;
}

// --- IPostVideoSubtitle -----------------------------------------------------------------

HRESULT CPostVideoFilter::LoadSubtitle(LPCWSTR path, LONG) {
  // A null or empty path removes the current subtitle and reports success. The second argument is
  // ignored.
  const std::string file = Native(path);
  if (file.empty()) return ClearSubtitle();
  std::string error;
  if (pipeline_.Subtitle().Load(file, &error)) return S_OK;
  ReportFailure("LoadSubtitle", file, error);
  return E_FAIL;
}

HRESULT CPostVideoFilter::ClearSubtitle() {
  pipeline_.Subtitle().Clear();
  return S_OK;
}

HRESULT CPostVideoFilter::SetSubtitleFont(LOGFONTW font) {
  std::string error;
  if (pipeline_.Subtitle().SetFont(font, &error)) return S_OK;
  ReportFailure("SetSubtitleFont", FontResolver::FaceName(font), error);
  return E_FAIL;
}

HRESULT CPostVideoFilter::SetSubtitleColor(DWORD color) {
  pipeline_.Subtitle().SetTextColor(color);
  return S_OK;
}

HRESULT CPostVideoFilter::SetSubtitleOutlineColor(DWORD color) {
  pipeline_.Subtitle().SetOutlineColor(color);
  return S_OK;
}

// x is ignored in both modes. An unknown mode returns before the pipeline is touched, so the
// previous placement stays in force.
HRESULT CPostVideoFilter::SetSubtitlePlacement(LONG mode, LONG, LONG y) {
  if (mode == kBottomCentreMode) {
    pipeline_.Subtitle().SetPlacement(SubtitlePlacement::BottomCentre, 0);
  } else if (mode == kAboveBottomMode) {
    // Out-of-range offsets are pulled in rather than refused: y = -5 becomes 0.
    pipeline_.Subtitle().SetPlacement(SubtitlePlacement::AboveBottom, std::clamp<LONG>(y, 0, kMaxOutputSide));
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT CPostVideoFilter::SetSubtitleDelay(LONG delay) {
  pipeline_.Subtitle().SetDelay(int(delay));
  return S_OK;
}

HRESULT CPostVideoFilter::SetMovieLength(LONGLONG length) {
  if (length < 0) return E_INVALIDARG;
  pipeline_.SetMovieLength(length);
  return S_OK;
}

// --- IPostVideoOverlay ------------------------------------------------------------------

HRESULT CPostVideoFilter::SetLogoPicture(LPCWSTR path) {
  // As with LoadSubtitle, a null or empty path clears and succeeds.
  const std::string file = Native(path);
  if (file.empty()) return ClearLogo();
  std::string error;
  if (pipeline_.Logo().SetPicture(file, &error)) return S_OK;
  ReportFailure("SetLogoPicture", file, error);
  return E_FAIL;
}

HRESULT CPostVideoFilter::SetLogoSchedule(LONG times, LONG seconds, BYTE always) {
  pipeline_.Logo().SetSchedule(Schedule(times, seconds, always));
  return S_OK;
}

HRESULT CPostVideoFilter::SetLogoPosition(LONG mode, LONG x, LONG y) {
  // Both position setters accept this one mode only and leave the old position in place for any
  // other.
  if (mode != kLogoPositionMode) return E_INVALIDARG;
  pipeline_.Logo().SetPosition(int(x), int(y));
  return S_OK;
}

HRESULT CPostVideoFilter::ClearLogo() {
  pipeline_.Logo().Clear();
  return S_OK;
}

HRESULT CPostVideoFilter::SetDeclarationText(LPCWSTR text) {
  // Null is turned into an empty string first, since building a u16string from a null pointer is
  // undefined.
  pipeline_.Declaration().SetText(text ? std::u16string(text) : std::u16string());
  return S_OK;
}

HRESULT CPostVideoFilter::SetDeclarationSchedule(LONG times, LONG seconds, BYTE always) {
  pipeline_.Declaration().SetSchedule(Schedule(times, seconds, always));
  return S_OK;
}

HRESULT CPostVideoFilter::SetDeclarationPosition(LONG mode, LONG x, LONG y) {
  if (mode != kLogoPositionMode) return E_INVALIDARG;
  pipeline_.Declaration().SetPosition(int(x), int(y));
  return S_OK;
}

HRESULT CPostVideoFilter::SetDeclarationFont(LOGFONTW font) {
  std::string error;
  if (pipeline_.Declaration().SetFont(font, &error)) return S_OK;
  ReportFailure("SetDeclarationFont", FontResolver::FaceName(font), error);
  return E_FAIL;
}

HRESULT CPostVideoFilter::SetDeclarationColor(DWORD color) {
  pipeline_.Declaration().SetTextColor(color);
  return S_OK;
}

HRESULT CPostVideoFilter::SetDeclarationOutlineColor(DWORD color) {
  pipeline_.Declaration().SetOutlineColor(color);
  return S_OK;
}

// The sign of speed gives the direction; any non-zero scroll byte turns the movement on.
HRESULT CPostVideoFilter::SetDeclarationScroll(LONG speed, BYTE scroll) {
  pipeline_.Declaration().SetScroll(int(speed), scroll != 0);
  return S_OK;
}

HRESULT CPostVideoFilter::ClearDeclaration() {
  pipeline_.Declaration().Clear();
  return S_OK;
}
