/*
 * Runs a video encoder inside a transform filter: it takes YV12 pictures, sends the encoded
 * packets to the output pin and copies of the pictures to a preview pin. OpenEncoder,
 * EncodePicture, DrainEncoder and CloseEncoder do the codec's work. StartStreaming opens the
 * encoder on a thread of its own, and AwaitOpen joins that thread before the encoder is used or
 * closed. Receive then feeds it picture by picture, while DeliverPacket leaves downstream's
 * refusals in downstream_ for Receive to return. A flush only sets reopen_; the next picture
 * closes the encoder and opens it anew.
 */
#include "components/videoenc/CVideoEncoderFilter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

CVideoEncoderFilter::CVideoEncoderFilter(LPCWSTR objectName, IUnknown* outer, REFCLSID clsid, const Identity& identity)
    : CTransformFilter(objectName, outer, clsid), CPosPassThru(nullptr), identity_(identity) {
  // Seeking requests travel upstream through the input pin, pin 0.
  SetSeekingInput(GetPin(0));
}

HRESULT CVideoEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

CVideoEncoderFilter::~CVideoEncoderFilter() {
  // A graph stops its filters before it lets them go, which joins the opener; this is the
  // last resort (a joinable thread must not be destroyed).
  if (opener_.joinable()) opener_.join();
  delete preview_;
}

// May be called again at any point, since it makes only the pins that are still missing; GetPin,
// SetMediaType and Pause rely on that.
bool CVideoEncoderFilter::CreatePins() {
  HRESULT hr = S_OK;
  if (!m_pOutput)
    m_pOutput = new (std::nothrow) CTransformOutputPin(u"Encoded output pin", this, &hr, identity_.outputPinName);
  if (!preview_) preview_ = new (std::nothrow) CPreviewPin(this, &m_csFilter, &hr, identity_.previewPinName);
  return CTransformFilter::CreatePins() && preview_;
}

CBasePin* CVideoEncoderFilter::GetPin(int n) {
  if (n == 2) return CreatePins() ? preview_ : nullptr;
  return CTransformFilter::GetPin(n);
}

std::string CVideoEncoderFilter::OutputPinName() const { return WideToUtf8(identity_.outputPinName); }

std::string CVideoEncoderFilter::FilterName() const {
  return m_pName.empty() ? std::string(identity_.label) : WideToUtf8(m_pName);
}

void CVideoEncoderFilter::Report(const char* pin, const char* call, const char* format, ...) {
  // Tested first so that nothing is formatted for a message nobody gets. Longer texts are cut to
  // 1023 characters.
  if (!DiagEnabled(DiagSeverity::Error)) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  Diag(DiagSeverity::Error, "%s: pin \"%s\": %s: %s", FilterName().c_str(), pin, call, text);
}

void CVideoEncoderFilter::ReportClamp(const char* call, const char* format, ...) {
  if (!DiagEnabled(DiagSeverity::Warning)) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  Diag(DiagSeverity::Warning, "%s: %s: %s", FilterName().c_str(), call, text);
}

// The declared type, the encoder and NextPts all take the duration from here, so they agree when
// the input type gives none. For example, 400,000 units are 40 ms, or 25 pictures a second.
REFERENCE_TIME CVideoEncoderFilter::FrameDuration() const {
  return layout_.frameDuration > 0 ? layout_.frameDuration : kDefaultFrameDuration;
}

HRESULT CVideoEncoderFilter::CheckInputType(const CMediaType* mtIn) {
  if (Yv12Layout::FromMediaType(*mtIn)) return S_OK;
  if (DiagEnabled(DiagSeverity::Info)) {
    Diag(DiagSeverity::Info, "%s: pin \"%s\": CheckMediaType: refused %s/%s: only YV12 pictures of even size up to %d",
         FilterName().c_str(), kInputPinName, WideToUtf8(GuidToString(*mtIn->Subtype())).c_str(),
         WideToUtf8(GuidToString(*mtIn->FormatType())).c_str(), kMaxPictureSide);
  }
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoEncoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  const std::optional<Yv12Layout> in = Yv12Layout::FromMediaType(*mtIn);
  // The size of the format block is checked here, before the cast below reads it as a
  // VIDEOINFOHEADER.
  if (!in || *mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != identity_.subtype ||
      *mtOut->FormatType() != FORMAT_VideoInfo || !mtOut->HasFormatOfSize(sizeof(VIDEOINFOHEADER)))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mtOut->Format());
  if (vih->bmiHeader.biWidth != in->width || vih->bmiHeader.biHeight != in->height) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CVideoEncoderFilter::GetMediaType(int position, CMediaType* pmt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  vih->rcSource = {0, 0, layout_.width, layout_.height};
  vih->rcTarget = vih->rcSource;
  vih->dwBitRate = DeclaredBitrate();
  vih->AvgTimePerFrame = FrameDuration();
  BITMAPINFOHEADER& bmi = vih->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = layout_.width;
  bmi.biHeight = layout_.height;
  bmi.biPlanes = 1;
  bmi.biBitCount = 12;
  bmi.biCompression = identity_.fourcc;
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(&identity_.subtype);
  pmt->SetFormatType(&FORMAT_VideoInfo);
  // Packets differ in length and may depend on earlier ones, unlike the pictures the preview pin
  // offers.
  pmt->SetVariableSize();
  pmt->SetTemporalCompression(TRUE);
  return S_OK;
}

HRESULT CVideoEncoderFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* request) {
  // A packet must fit in one buffer or DeliverPacket fails, so twice the raw picture is asked for:
  // 1,244,160 bytes at 720x576. Downstream's request can raise the size and count, not lower them.
  ALLOCATOR_PROPERTIES wanted{kOutputBuffers, LONG(layout_.PackedSize() * 2), 1, 0};
  if (request) {
    wanted.cBuffers = std::max(wanted.cBuffers, request->cBuffers);
    wanted.cbBuffer = std::max(wanted.cbBuffer, request->cbBuffer);
    wanted.cbPrefix = request->cbPrefix;
  }
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAllocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cbBuffer < wanted.cbBuffer || actual.cBuffers < 1) {
    Report(OutputPinName().c_str(), "DecideBufferSize", "the allocator gives %ld buffers of %ld bytes, %ld needed",
           long(actual.cBuffers), long(actual.cbBuffer), long(wanted.cbBuffer));
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVideoEncoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  if (direction != PINDIR_INPUT) return S_OK;
  const std::optional<Yv12Layout> layout = Yv12Layout::FromMediaType(*pmt);
  if (!layout) return VFW_E_TYPE_NOT_ACCEPTED;
  layout_ = *layout;
  // The preview pin must exist before it can be given the layout, without which it offers no type.
  CreatePins();
  if (preview_) preview_->SetInputLayout(layout_);
  return S_OK;
}

HRESULT CVideoEncoderFilter::Pause() {
  CAutoLock hold(&m_csFilter);
  // Nothing will arrive: a preview renderer must not wait (its pin is not made active, so
  // the end of stream goes straight down instead of through the pin's queue).
  if (m_State == State_Stopped && CreatePins() && !m_pInput->IsConnected() && preview_->IsConnected())
    preview_->DeliverEndOfStream();
  // Comes last because it ends the stopped state that the test above looks for.
  return CTransformFilter::Pause();
}

HRESULT CVideoEncoderFilter::Stop() {
  CAutoLock hold(&m_csFilter);
  HRESULT hr = CTransformFilter::Stop();
  if (preview_ && preview_->IsConnected()) preview_->Inactive();
  return hr;
}

// Opens on the calling thread, for a picture that needs an encoder now; closing first also waits
// for an open still under way.
HRESULT CVideoEncoderFilter::OpenForStream() {
  CloseForStream();
  return Opened(OpenEncoder(layout_, FrameDuration()));
}

// Both ways of opening end here. Success starts a new stream: times may begin anywhere again, and
// a short sample is reported again. Failure leaves open_ false, so the next picture makes Receive
// try once more.
HRESULT CVideoEncoderFilter::Opened(HRESULT opening) {
  if (FAILED(opening)) return opening;
  open_ = true;
  havePts_ = false;
  reportedShortSample_ = false;
  return S_OK;
}

void CVideoEncoderFilter::OpenInBackground() {
  CloseForStream();
  // Copies for the thread, which then does not read layout_ while another thread may change it.
  const Yv12Layout layout = layout_;
  const REFERENCE_TIME frameDuration = FrameDuration();
  opening_ = true;
  try {
    opener_ = std::thread([this, layout, frameDuration] { openResult_ = OpenEncoder(layout, frameDuration); });
  } catch (const std::system_error& e) {  // no thread to spare: open here
    Diag(DiagSeverity::Warning, "%s: Pause: no thread to open the encoder on (%s); opening it in Pause",
         FilterName().c_str(), e.what());
    openResult_ = OpenEncoder(layout, frameDuration);
  }
}

// S_OK when no open is under way; otherwise the open's answer, once.
HRESULT CVideoEncoderFilter::AwaitOpen() {
  if (!opening_) return S_OK;
  // The join also makes the thread's write to openResult_ visible here. When OpenInBackground had
  // to open without a thread there is nothing to join, but opening_ is set and the result is still
  // collected.
  if (opener_.joinable()) opener_.join();
  opening_ = false;
  return Opened(openResult_);
}

void CVideoEncoderFilter::CloseForStream() {
  // An open still under way must finish first, or its encoder would never be closed. Its failure
  // needs no handling here, as open_ then stays false.
  AwaitOpen();
  if (open_) CloseEncoder();
  open_ = false;
}

HRESULT CVideoEncoderFilter::StartStreaming() {
  // The encoder opened now holds no flushed pictures, so an old request to reopen is void. S_OK
  // does not mean that the open succeeded: a failure comes out of AwaitOpen in Receive or
  // EndOfStream, as EC_ERRORABORT.
  reopen_ = false;
  OpenInBackground();
  return S_OK;
}

HRESULT CVideoEncoderFilter::StopStreaming() {
  // Closes without draining, so pictures still held in the encoder are lost; only EndOfStream
  // drains.
  CloseForStream();
  return S_OK;
}

// Takes the sample's start time, or the last time plus one frame when it has none; an untimed
// first picture gets 0. With a duration of 400,000, the times 0, 400,000, 400,000 and none become
// 0, 400,000, 400,001 and 800,001.
REFERENCE_TIME CVideoEncoderFilter::NextPts(IMediaSample* sample) {
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = sample->GetTime(&start, &stop);
  REFERENCE_TIME pts = havePts_ ? lastPts_ + FrameDuration() : 0;
  if (timed == S_OK || timed == VFW_S_NO_STOP_TIME) pts = start;
  // The libraries need strictly increasing times; a repeated or backward time is moved on.
  if (havePts_ && pts <= lastPts_) pts = lastPts_ + 1;
  havePts_ = true;
  lastPts_ = pts;
  return pts;
}

HRESULT CVideoEncoderFilter::AdoptSampleType(IMediaSample* sample) {
  AM_MEDIA_TYPE* changed = nullptr;
  // A sample carries a type only when the format changes, so most calls end here.
  if (sample->GetMediaType(&changed) != S_OK || !changed) return S_OK;
  const std::optional<Yv12Layout> layout = Yv12Layout::FromMediaType(CMediaType(*changed));
  DeleteMediaType(changed);
  // A new stride is followed; a new picture size would need a new stream.
  if (!layout || layout->width != layout_.width || layout->height != layout_.height) {
    Report(kInputPinName, "Receive", "the picture format changed during the stream");
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The running encoder was opened with the old duration, so a new one in the sample's type is not
  // taken over.
  const REFERENCE_TIME duration = layout_.frameDuration;
  layout_ = *layout;
  layout_.frameDuration = duration;
  // DeliverCopy reads with the pin's own layout, so it needs the new stride too. Its output type
  // stays valid because the size is unchanged.
  preview_->SetInputLayout(layout_);
  return S_OK;
}

HRESULT CVideoEncoderFilter::Receive(IMediaSample* pSample) {
  HRESULT hr = AwaitOpen();
  if (SUCCEEDED(hr)) hr = AdoptSampleType(pSample);
  // The sample's type is adopted before this, so a new encoder gets the current layout. The
  // exchange stands first in the test, so that the request is used up even when the encoder is
  // closed anyway.
  if (SUCCEEDED(hr) && (reopen_.exchange(false) || !open_)) hr = OpenForStream();
  if (FAILED(hr)) {
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  BYTE* data = nullptr;
  // Dropped before NextPts is called, so a short sample does not move the time on; S_OK keeps the
  // stream going.
  if (FAILED(pSample->GetPointer(&data)) || !data || size_t(pSample->GetActualDataLength()) < layout_.SampleSize()) {
    if (!reportedShortSample_)
      Report(kInputPinName, "Receive", "a sample of %ld bytes is smaller than a %dx%d picture (%zu bytes); dropped",
             long(pSample->GetActualDataLength()), layout_.width, layout_.height, layout_.SampleSize());
    reportedShortSample_ = true;
    return S_OK;
  }
  // Cleared for each picture, so that an earlier refusal is not returned again.
  downstream_ = S_OK;
  hr = EncodePicture(PlanesOf(layout_, data), NextPts(pSample));
  if (FAILED(hr)) {
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  // The preview shows the input picture, not the encoded one, and only after the encoder has taken
  // it.
  preview_->DeliverCopy(data);
  return downstream_;  // a refusal downstream (stopping, flushing) tells upstream to stop
}

// Returns a failure only for a packet that cannot be placed in the buffer. A refusal downstream is
// noted in downstream_ and answered with S_OK, so that a stop or flush is not reported as an
// encoder error.
HRESULT CVideoEncoderFilter::DeliverPacket(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME stop,
                                           bool sync) {
  IMediaSample* out = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) {  // decommitted: the graph is stopping
    downstream_ = hr;
    return S_OK;
  }
  BYTE* buffer = nullptr;
  if (FAILED(out->GetPointer(&buffer)) || size_t(out->GetSize()) < size) {
    Report(OutputPinName().c_str(), "Deliver", "a packet of %zu bytes exceeds the %ld-byte output buffer", size,
           long(out->GetSize()));
    out->Release();
    return E_FAIL;
  }
  std::memcpy(buffer, data, size);
  out->SetActualDataLength(LONG(size));
  out->SetTime(&start, &stop);
  out->SetSyncPoint(sync ? TRUE : FALSE);
  hr = m_pOutput->Deliver(out);
  out->Release();
  if (FAILED(hr)) downstream_ = hr;
  return S_OK;
}

// The order matters: the open must be finished before the encoder is drained, and the drained
// packets must go down before the end of stream. Errors are reported, but the end of stream is
// still passed on, so that both branches can finish.
HRESULT CVideoEncoderFilter::EndOfStream() {
  if (const HRESULT opening = AwaitOpen(); FAILED(opening)) NotifyEvent(EC_ERRORABORT, opening, 0);
  if (open_) {
    const HRESULT hr = DrainEncoder();
    if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
    CloseForStream();
  }
  if (preview_->IsConnected()) preview_->QueueEndOfStream();
  return CTransformFilter::EndOfStream();
}

HRESULT CVideoEncoderFilter::BeginFlush() {
  if (preview_->IsConnected()) preview_->QueueBeginFlush();
  return CTransformFilter::BeginFlush();
}

HRESULT CVideoEncoderFilter::EndFlush() {
  // Set before the base class ends the flush, so that the first picture after it finds the
  // request. The reopening itself is left to Receive.
  reopen_ = true;  // the pictures held by the encoder belong to the flushed stream
  if (preview_->IsConnected()) preview_->QueueEndFlush();
  return CTransformFilter::EndFlush();
}
