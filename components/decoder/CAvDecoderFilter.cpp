#include "components/decoder/CAvDecoderFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

#include "components/decoder/DecoderThreads.h"
#include "components/decoder/PictureSampleAllocator.h"
#include "platform/dshow/EventCodes.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/StreamRotation.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/CpuBudget.h"
#include "platform/kernel/WString.h"

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// Output buffers of decoded pictures: enough for downstream to hold one while the next is
// written, without letting the decoder run far ahead of a slow consumer.
constexpr LONG kPictureBuffers = 4;
// Audio output samples carry a quarter of a second at most: short enough for the mux's
// interleaving, long enough that a long frame (a few thousand samples) fits in one.
constexpr int kAudioBufferDivisor = 4;
constexpr LONG kAudioBuffers = 8;
constexpr LONG kMinAudioBufferBytes = 16384;
// After this many refused packets in a run the decoder stops reporting each one.
constexpr int kReportedBadPackets = 8;

// The YV12 picture a decoder delivers for `in` turned clockwise by `rotation` degrees: the
// layout libavcodec decodes into, as wide and high as the picture as shown.
PictureGeometry PictureFor(const CodecInput& in, LONG rotation) {
  const bool quarter = rotation == 90 || rotation == 270;
  return PictureBufferPool::LayoutFor(quarter ? in.height : in.width, quarter ? in.width : in.height);
}

// The video decoder's output pin: offers its own allocator of picture samples (read-only),
// and falls back to the usual choice when downstream refuses it or asks for a prefix.
class CDecodedPictureOutputPin final : public CTransformOutputPin {
 public:
  CDecodedPictureOutputPin(CTransformFilter* filter, HRESULT* phr)
      : CTransformOutputPin(u"Decoded picture output pin", filter, phr, u"XForm Out") {}

  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc) override {
    carriesPictures_ = false;
    ALLOCATOR_PROPERTIES request{};
    pPin->GetAllocatorRequirements(&request);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    IMemAllocator* allocator = request.cbPrefix == 0 ? CPictureSampleAllocator::New() : nullptr;
    if (allocator) {
      HRESULT hr = DecideBufferSize(allocator, &request);
      if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(allocator, TRUE);
      if (SUCCEEDED(hr)) {
        if (*pAlloc) (*pAlloc)->Release();
        *pAlloc = allocator;
        carriesPictures_ = true;
        return S_OK;
      }
      allocator->Release();
    }
    return CTransformOutputPin::DecideAllocator(pPin, pAlloc);
  }

  // Set while connecting (stopped), read by streaming.
  bool CarriesPictures() const { return carriesPictures_; }

 private:
  bool carriesPictures_ = false;
};

// The visible rectangle of a video type's format block (empty when unset).
RECT SourceRect(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->rcSource;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->rcSource;
  return RECT{};
}

// The turn the upstream pin announces (IStreamRotation), 0 when it announces none.
LONG UpstreamRotation(IPin* upstream) {
  ComPtr<IStreamRotation> rotation;
  LONG degrees = 0;
  if (FAILED(QueryInterfaceAs(upstream, &rotation)) || FAILED(rotation->GetRotation(&degrees))) return 0;
  return QuarterTurn(degrees);
}

CMediaType Yv12Type(const CodecInput& in, LONG rotation, bool withVih2) {
  const PictureGeometry g = PictureFor(in, rotation);
  CMediaType mt(MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_YV12);
  mt.SetTemporalCompression(FALSE);
  mt.SetSampleSize(ULONG(PictureBufferBytes(g)));
  BITMAPINFOHEADER* bmi = nullptr;
  RECT rect{0, 0, g.width, g.height};  // the picture inside the padded buffer
  if (withVih2) {
    mt.SetFormatType(&FORMAT_VideoInfo2);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (!vih) return CMediaType();
    vih->rcSource = vih->rcTarget = rect;
    vih->AvgTimePerFrame = in.frameTime;
    int x = in.aspectX, y = in.aspectY;
    if (rotation == 90 || rotation == 270) std::swap(x, y);  // the picture's shape as shown
    if (x <= 0 || y <= 0) av_reduce(&x, &y, g.width, g.height, 65535);
    vih->dwPictAspectRatioX = DWORD(x);
    vih->dwPictAspectRatioY = DWORD(y);
    bmi = &vih->bmiHeader;
  } else {
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return CMediaType();
    vih->rcSource = vih->rcTarget = rect;
    vih->AvgTimePerFrame = in.frameTime;
    bmi = &vih->bmiHeader;
  }
  bmi->biSize = sizeof(BITMAPINFOHEADER);
  bmi->biWidth = g.pitch;
  bmi->biHeight = g.Rows();
  bmi->biPlanes = 1;
  bmi->biBitCount = 12;
  bmi->biCompression = MEDIASUBTYPE_YV12.Data1;
  bmi->biSizeImage = DWORD(PictureBufferBytes(g));
  return mt;
}

CMediaType PcmType(int channels, int sampleRate) {
  CMediaType mt(MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfx) return CMediaType();
  wfx->wFormatTag = WAVE_FORMAT_PCM;
  wfx->nChannels = WORD(channels);
  wfx->nSamplesPerSec = DWORD(sampleRate);
  wfx->wBitsPerSample = 16;
  wfx->nBlockAlign = WORD(channels * 2);
  wfx->nAvgBytesPerSec = DWORD(sampleRate) * wfx->nBlockAlign;
  wfx->cbSize = 0;
  mt.SetSampleSize(wfx->nBlockAlign);
  return mt;
}

// The picture header of a video type's format block, or null when the type has none.
const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Video || !type.pbFormat) return nullptr;
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  return nullptr;
}

// The picture header of a YV12 output type, or null when the type is not one.
const BITMAPINFOHEADER* Yv12Header(const AM_MEDIA_TYPE& type) {
  return type.subtype == MEDIASUBTYPE_YV12 ? VideoHeader(type) : nullptr;
}

bool SameTime(HRESULT hr) { return hr == S_OK || hr == VFW_S_NO_STOP_TIME; }

// The pixels of a video type's picture (its visible rectangle when set), 0 for another type.
int64_t PicturePixels(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* bmi = VideoHeader(type);
  if (!bmi) return 0;
  const RECT shown = SourceRect(type);
  if (shown.right > shown.left && shown.bottom > shown.top)
    return int64_t(shown.right - shown.left) * (shown.bottom - shown.top);
  return std::abs(int64_t(bmi->biWidth) * bmi->biHeight);
}

// The pixels of the picture the stream is encoded at: the first video type on a connected
// output of the filter downstream, the post-video filter's scaled picture in a re-encode
// (an encoder's own type when it follows directly); 0 when there is none.
int64_t EncodedPicturePixels(IPin* downstream) {
  PIN_INFO info{};
  if (!downstream || FAILED(downstream->QueryPinInfo(&info)) || !info.pFilter) return 0;
  ComPtr<IBaseFilter> filter;
  filter.Attach(info.pFilter);  // the reference QueryPinInfo gave
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.GetAddressOf())) || !pins) return 0;
  for (;;) {
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, pin.GetAddressOf(), &fetched) != S_OK || fetched != 1) return 0;
    PIN_DIRECTION direction;
    AM_MEDIA_TYPE type{};
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT ||
        pin->ConnectionMediaType(&type) != S_OK)
      continue;
    const int64_t pixels = PicturePixels(type);
    FreeMediaType(type);
    if (pixels > 0) return pixels;
  }
}

}  // namespace

CUnknown* CAvDecoderFilter::CreateInstance(REFCLSID clsid, IUnknown* outer, HRESULT* phr) {
  const DecoderRole* role = FindDecoderRole(clsid);
  if (!role) {
    if (phr) *phr = CLASS_E_CLASSNOTAVAILABLE;
    return nullptr;
  }
  auto* filter = new (std::nothrow) CAvDecoderFilter(*role, outer);
  if (filter && !filter->frame_) {
    delete filter;
    filter = nullptr;
  }
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CAvDecoderFilter::CAvDecoderFilter(const DecoderRole& role, IUnknown* outer)
    : CTransformFilter(role.name, outer, *role.clsid), role_(role), frame_(av_frame_alloc()) {}

CAvDecoderFilter::~CAvDecoderFilter() { av_frame_free(&frame_); }

std::string CAvDecoderFilter::FilterName() const {
  return WideToUtf8(m_pName.empty() ? std::u16string(role_.name) : m_pName);
}

void CAvDecoderFilter::Report(DiagSeverity severity, const char* pin, const std::string& what) const {
  if (!DiagEnabled(severity)) return;
  Diag(severity, "%s: pin \"%s\": %s", FilterName().c_str(), pin, what.c_str());
}

// ---- media types -----------------------------------------------------------------------

std::optional<CodecInput> CAvDecoderFilter::Accept(const AM_MEDIA_TYPE& type, std::string* why) const {
  std::optional<CodecInput> in = CodecInputFromMediaType(type, why);
  if (!in) return std::nullopt;
  if (in->video != role_.video) {
    if (why) *why = in->video ? "a video type offered to an audio decoder" : "an audio type offered to a video decoder";
    return std::nullopt;
  }
  if (!role_.Accepts(in->codec)) {
    if (why) *why = std::string("codec ") + avcodec_get_name(in->codec) + " is not decoded in this role";
    return std::nullopt;
  }
  if (!AvDecoder::CanDecode(in->codec)) {
    if (why) *why = std::string("libavcodec has no decoder for ") + avcodec_get_name(in->codec);
    return std::nullopt;
  }
  return in;
}

HRESULT CAvDecoderFilter::CheckInputType(const CMediaType* mtIn) {
  std::string why;
  if (Accept(*mtIn, &why)) return S_OK;
  Report(DiagSeverity::Warning, "XForm In", "CheckInputType refused the type: " + why);
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAvDecoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  std::optional<CodecInput> in = Accept(*mtIn, nullptr);
  if (!in) return VFW_E_TYPE_NOT_ACCEPTED;
  // A new input type on a running connection (a stream switched upstream): the output
  // stays as agreed, and pictures are scaled and audio converted to it.
  if (m_pOutput->IsConnected() && *mtOut == m_pOutput->CurrentMediaType()) return S_OK;
  if (in->video) {
    // Rows beyond the picture only with rcSource saying where the picture is.
    const BITMAPINFOHEADER* bmi = Yv12Header(*mtOut);
    const PictureGeometry shown = PictureFor(*in, rotation_);
    if (!bmi || bmi->biWidth < shown.width || bmi->biWidth > kMaxPictureSide || bmi->biHeight == INT32_MIN)
      return VFW_E_TYPE_NOT_ACCEPTED;
    const LONG rows = std::abs(bmi->biHeight);
    const RECT source = SourceRect(*mtOut);
    const bool exact = rows == shown.height;
    const bool padded = rows > shown.height && rows <= kMaxPictureSide && source.left == 0 && source.top == 0 &&
                        source.right == shown.width && source.bottom == shown.height;
    return exact || padded ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (mtOut->majortype != MEDIATYPE_Audio || mtOut->subtype != MEDIASUBTYPE_PCM ||
      mtOut->formattype != FORMAT_WaveFormatEx || !mtOut->HasFormatOfSize(16))
    return VFW_E_TYPE_NOT_ACCEPTED;
  WAVEFORMATEX wfx{};
  std::memcpy(&wfx, mtOut->Format(), 16);
  const bool same = wfx.wFormatTag == WAVE_FORMAT_PCM && wfx.wBitsPerSample == 16 && wfx.nChannels == in->channels &&
                    wfx.nSamplesPerSec == DWORD(in->sampleRate);
  return same ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAvDecoderFilter::GetMediaType(int position, CMediaType* pMediaType) {
  if (position < 0) return E_INVALIDARG;
  if (role_.video) {
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = Yv12Type(input_, rotation_, position == 0);
  } else {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *pMediaType = PcmType(input_.channels, input_.sampleRate);
  }
  return pMediaType->IsValid() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAvDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  if (direction == PINDIR_OUTPUT) {
    if (role_.video) {
      const BITMAPINFOHEADER* bmi = Yv12Header(*pmt);
      if (!bmi) return VFW_E_TYPE_NOT_ACCEPTED;
      picture_ = PictureFor(input_, rotation_);
      picture_.pitch = bmi->biWidth;
      picture_.rows = std::abs(bmi->biHeight);
    } else {
      const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
      pcmChannels_ = wfx->nChannels;
      pcmRate_ = int(wfx->nSamplesPerSec);
    }
    return S_OK;
  }
  std::string why;
  std::optional<CodecInput> in = Accept(*pmt, &why);
  if (!in) {
    Report(DiagSeverity::Error, "XForm In", "SetMediaType refused the type: " + why);
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  input_ = std::move(*in);
  if (role_.video) rotation_ = UpstreamRotation(m_pInput->GetConnected());
  // A type carried by a sample while streaming (this runs under the receive lock then):
  // the new stream needs a fresh session.
  if (decoder_.IsOpen()) return OpenDecoder();
  return S_OK;
}

HRESULT CAvDecoderFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  ALLOCATOR_PROPERTIES request = *pprop;
  request.cbAlign = std::max<LONG>(request.cbAlign, 1);
  if (role_.video) {
    const size_t bytes = PictureBufferBytes(picture_);
    if (bytes == 0 || bytes > size_t(INT32_MAX)) return E_FAIL;
    request.cBuffers = std::max<LONG>(request.cBuffers, kPictureBuffers);
    request.cbBuffer = std::max<LONG>(request.cbBuffer, LONG(bytes));
  } else {
    const LONG blockAlign = LONG(pcmChannels_) * 2;
    LONG bytes = LONG(int64_t(pcmRate_) * blockAlign / kAudioBufferDivisor);
    bytes = std::max(bytes - bytes % blockAlign, kMinAudioBufferBytes - kMinAudioBufferBytes % blockAlign);
    request.cBuffers = std::max<LONG>(request.cBuffers, kAudioBuffers);
    request.cbBuffer = std::max<LONG>(request.cbBuffer, bytes);
  }
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAllocator->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cbBuffer < request.cbBuffer) return E_FAIL;
  return S_OK;
}

// ---- streaming -------------------------------------------------------------------------

bool CAvDecoderFilter::CreatePins() {
  HRESULT hr = S_OK;
  if (role_.video && !m_pOutput) m_pOutput = new (std::nothrow) CDecodedPictureOutputPin(this, &hr);
  return CTransformFilter::CreatePins();
}

HRESULT CAvDecoderFilter::OpenDecoder() {
  std::string error;
  PictureBufferPool* pictures = nullptr;
  if (role_.video) {
    decoder_.Close();  // the pool changes only while no session decodes into it
    // A turned stream is decoded into libavcodec's own buffers: its pictures are turned
    // into the pool's buffers of the shown size.
    if (pictures_.Configure(picture_) && rotation_ == 0) pictures = &pictures_;
  }
  // Frame threads by the work beside the encoder downstream (DecoderThreads.h).
  const int threads = role_.video
                          ? DecoderThreads(ThreadBudget(), int64_t(input_.width) * input_.height,
                                           EncodedPicturePixels(m_pOutput ? m_pOutput->GetConnected() : nullptr))
                          : 0;
  if (!decoder_.Open(input_, &error, pictures, threads)) {
    Report(DiagSeverity::Error, "XForm In", error);
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (!role_.video) pcmWriter_.Configure(pcmChannels_, pcmRate_);
  return S_OK;
}

HRESULT CAvDecoderFilter::StartStreaming() {
  pcm_.clear();
  haveNextTime_ = false;
  discontinuity_ = true;
  badPackets_ = 0;
  return OpenDecoder();
}

HRESULT CAvDecoderFilter::StopStreaming() {
  decoder_.Close();
  pcmWriter_.Reset();
  pcm_.clear();
  return S_OK;
}

HRESULT CAvDecoderFilter::Receive(IMediaSample* pSample) {
  if (!m_pOutput->IsConnected()) return S_OK;
  if (!decoder_.IsOpen()) return VFW_E_WRONG_STATE;
  BYTE* data = nullptr;
  const LONG length = pSample->GetActualDataLength();
  if (FAILED(pSample->GetPointer(&data)) || length < 0 || length > pSample->GetSize()) return E_POINTER;
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = pSample->GetTime(&start, &stop);
  const int64_t time = SameTime(timed) ? start : AV_NOPTS_VALUE;
  const int64_t duration = timed == S_OK && stop > start ? stop - start : 0;
  const bool sync = pSample->IsSyncPoint() == S_OK;
  // The decoder may want its output taken before it takes more (EAGAIN); once its output
  // is taken it must take the packet, so a second refusal drops the packet.
  int sent = decoder_.Send(data, size_t(length), time, duration, sync);
  if (sent == AVERROR(EAGAIN)) {
    const HRESULT hr = DeliverReadyFrames();
    if (hr != S_OK) return hr;
    sent = decoder_.Send(data, size_t(length), time, duration, sync);
  }
  if (sent < 0 && ++badPackets_ <= kReportedBadPackets)
    Report(DiagSeverity::Warning, "XForm In", "avcodec_send_packet refused a packet: " + AvErrorText(sent));
  return DeliverReadyFrames();
}

HRESULT CAvDecoderFilter::DeliverReadyFrames() {
  // Errors of single frames (a broken picture) are skipped; this many in a row without a
  // frame in between means the decoder has nothing more to give for now.
  constexpr int kMaxErrorsInRow = 32;
  int errors = 0;
  for (;;) {
    const int got = decoder_.Receive(frame_);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return S_OK;
    if (got < 0) {
      if (++errors >= kMaxErrorsInRow) return S_OK;
      continue;
    }
    errors = 0;
    const HRESULT hr = role_.video ? DeliverPicture(*frame_) : DeliverAudio(*frame_);
    av_frame_unref(frame_);
    if (hr != S_OK) return hr;
  }
}

HRESULT CAvDecoderFilter::DeliverPicture(const AVFrame& frame) {
  REFERENCE_TIME start = frame.best_effort_timestamp;
  if (start == AV_NOPTS_VALUE) start = haveNextTime_ ? nextTime_ : 0;
  REFERENCE_TIME duration = frame.pkt_duration > 0 ? frame.pkt_duration : input_.frameTime;
  if (duration <= 0) {
    const AVRational rate = decoder_.Context()->framerate;
    duration = rate.num > 0 && rate.den > 0 ? av_rescale(kUnitsPerSecond, rate.den, rate.num) : 1;
  }
  REFERENCE_TIME stop = start + duration;
  nextTime_ = stop;
  haveNextTime_ = true;

  IMediaSample* out = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;  // stopping: the allocator was decommitted
  ComPtr<IMediaSample> sample;
  sample.Attach(out);
  if (!FillPictureSample(frame, sample.Get())) {
    Report(DiagSeverity::Error, "XForm Out",
           std::string("cannot put a ") + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
               " picture of format " +
               (av_get_pix_fmt_name(AVPixelFormat(frame.format)) ? av_get_pix_fmt_name(AVPixelFormat(frame.format))
                                                                 : "unknown") +
               " into an output sample (libswscale cannot convert it, or no picture buffer was left)");
    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return E_FAIL;
  }
  sample->SetActualDataLength(LONG(PictureBufferBytes(picture_)));
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(frame.key_frame ? TRUE : FALSE);
  sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
  discontinuity_ = false;
  return m_pOutput->Deliver(sample.Get());
}

bool CAvDecoderFilter::FillPictureSample(const AVFrame& frame, IMediaSample* sample) {
  if (!static_cast<CDecodedPictureOutputPin*>(m_pOutput)->CarriesPictures()) {
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    return pictureWriter_.Write(frame, picture_, rotation_, buffer, size_t(sample->GetSize()));
  }
  AVBufferRef* buffer = nullptr;
  if (rotation_ == 0 && pictures_.OwnsLayoutOf(frame)) {
    buffer = av_buffer_ref(frame.buf[0]);  // the sample shares the frame's buffer
  } else {
    buffer = pictures_.Get();
    if (buffer && !pictureWriter_.Write(frame, picture_, rotation_, buffer->data, pictures_.BufferBytes()))
      av_buffer_unref(&buffer);
  }
  if (!buffer) return false;
  CPictureSampleAllocator::Attach(sample, buffer);  // the sample owns the reference now
  return true;
}

HRESULT CAvDecoderFilter::DeliverAudio(const AVFrame& frame) {
  const int samples = pcmWriter_.Convert(frame, pcm_);
  if (samples < 0) {
    Report(DiagSeverity::Warning, "XForm Out", "libswresample cannot convert a decoded audio frame; it is skipped");
    return S_OK;
  }
  REFERENCE_TIME start = frame.best_effort_timestamp;
  if (start == AV_NOPTS_VALUE) start = haveNextTime_ ? nextTime_ : 0;
  return DeliverPcm(start);
}

HRESULT CAvDecoderFilter::DeliverPcm(REFERENCE_TIME start) {
  const size_t blockAlign = size_t(pcmChannels_) * 2;
  const int rate = pcmRate_;
  size_t offset = 0;
  int64_t samplesDone = 0;
  HRESULT hr = S_OK;
  while (offset + blockAlign <= pcm_.size()) {
    IMediaSample* out = nullptr;
    hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) break;
    ComPtr<IMediaSample> sample;
    sample.Attach(out);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    size_t bytes = std::min(pcm_.size() - offset, size_t(sample->GetSize()));
    bytes -= bytes % blockAlign;
    if (bytes == 0) {
      hr = E_FAIL;  // a buffer smaller than one sample frame: DecideBufferSize prevents it
      break;
    }
    std::memcpy(buffer, pcm_.data() + offset, bytes);
    sample->SetActualDataLength(LONG(bytes));
    const int64_t count = int64_t(bytes / blockAlign);
    REFERENCE_TIME sampleStart = start + av_rescale(samplesDone, kUnitsPerSecond, rate);
    REFERENCE_TIME sampleStop = start + av_rescale(samplesDone + count, kUnitsPerSecond, rate);
    sample->SetTime(&sampleStart, &sampleStop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
    discontinuity_ = false;
    offset += bytes;
    samplesDone += count;
    nextTime_ = sampleStop;
    haveNextTime_ = true;
    hr = m_pOutput->Deliver(sample.Get());
    if (hr != S_OK) break;
  }
  pcm_.clear();  // undelivered audio of a stopping or flushing stream is dropped
  return hr;
}

HRESULT CAvDecoderFilter::DeliverDrained() {
  if (!decoder_.IsOpen()) return S_OK;
  const int drained = decoder_.Drain();
  if (drained < 0 && drained != AVERROR_EOF)
    Report(DiagSeverity::Warning, "XForm In", "draining the decoder failed: " + AvErrorText(drained));
  HRESULT hr = DeliverReadyFrames();
  if (hr != S_OK || role_.video) return hr;
  if (pcmWriter_.Drain(pcm_) > 0) hr = DeliverPcm(haveNextTime_ ? nextTime_ : 0);
  return hr;
}

HRESULT CAvDecoderFilter::EndOfStream() {
  if (m_pOutput->IsConnected()) DeliverDrained();  // a refusal downstream still lets the end through
  return CTransformFilter::EndOfStream();
}

HRESULT CAvDecoderFilter::BeginFlush() {
  const HRESULT hr = CTransformFilter::BeginFlush();  // releases a Receive blocked downstream
  CAutoLock hold(&m_csReceive);                       // waits for a Receive in progress
  decoder_.Flush();
  pcmWriter_.Reset();
  pcm_.clear();
  haveNextTime_ = false;
  discontinuity_ = true;
  return hr;
}
