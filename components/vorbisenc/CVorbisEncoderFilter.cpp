/*
 * Encodes 16-bit PCM samples to Vorbis packets and stamps them with times counted in encoded
 * samples. Receive passes the data to Encode, which resamples it when needed and writes it to the
 * stream; the stream hands finished packets back through a sink to DeliverPacket. Two kinds of
 * failure stay apart on that path: a negative return is an encoding failure and aborts the run,
 * while a refusal downstream is kept in `downstream_` and returned by Receive. The input type must
 * be set before the output type is offered or the encoder opened, since both read `format_`.
 */
#include "components/vorbisenc/CVorbisEncoderFilter.h"

#include "components/vorbisenc/VorbisRate.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dshow/EventCodes.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

namespace {

constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = MakeGuid("00000001-0000-0010-8000-00AA00389B71");
constexpr int kMaxChannels = 8;    // libvorbis's channel mappings go up to 7.1
constexpr long kMaxRate = 200000;  // 192 kHz and a margin
constexpr const char* kInputPin = "XForm In";
constexpr const char* kOutputPin = "XForm Out";

}  // namespace

CUnknown* CVorbisEncoderFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  CVorbisEncoderFilter* filter = new (std::nothrow) CVorbisEncoderFilter(outer, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CVorbisEncoderFilter::CVorbisEncoderFilter(IUnknown* outer, HRESULT*)
    : CTransformFilter(u"Vorbis encoder", outer, CLSID_VorbisEncoder), CPosPassThru(nullptr) {
  SetSeekingInput(GetPin(0));
}

HRESULT CVorbisEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IVorbisEncoderSettings) return GetInterface(static_cast<IVorbisEncoderSettings*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

void CVorbisEncoderFilter::Report(DiagSeverity severity, const char* pin, const char* call, const std::string& text) {
  if (!DiagEnabled(severity)) return;
  const std::string filter = m_pName.empty() ? std::string("oggEncoder") : WideToUtf8(m_pName);
  Diag(severity, "%s: pin \"%s\": %s: %s", filter.c_str(), pin, call, text.c_str());
}

// A value below 1 is replaced by 1 with a warning, and the call still succeeds. The number is only
// stored here; Open reads it, so a stream already open keeps its rate.
HRESULT CVorbisEncoderFilter::SetBitrate(int bitsPerSecond) {
  if (bitsPerSecond < 1) {
    Report(DiagSeverity::Warning, kOutputPin, "SetBitrate",
           std::to_string(bitsPerSecond) + " bit/s is out of range; using 1 (raised to libvorbis's least at the run)");
    bitsPerSecond = 1;
  }
  std::lock_guard hold(settingsLock_);
  bitrate_ = bitsPerSecond;
  return S_OK;
}

long CVorbisEncoderFilter::RequestedBitrate() {
  std::lock_guard hold(settingsLock_);
  return bitrate_;
}

// Callers test `channels` to learn whether the type was accepted, so every refusal returns the
// empty format. The block alignment must match packed 16-bit frames, 4 bytes for stereo, because
// Receive divides the data length by that size.
CVorbisEncoderFilter::PcmFormat CVorbisEncoderFilter::PcmOf(const CMediaType& type) {
  if (*type.Type() != MEDIATYPE_Audio || *type.FormatType() != FORMAT_WaveFormatEx ||
      !type.HasFormatOfSize(sizeof(WAVEFORMATEX)))
    return {};
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.Format());
  bool pcm = wfx->wFormatTag == WAVE_FORMAT_PCM;
  if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && type.HasFormatOfSize(sizeof(WAVEFORMATEXTENSIBLE)))
    pcm = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.Format())->SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
  if (!pcm || wfx->wBitsPerSample != 16 || wfx->nChannels < 1 || wfx->nChannels > kMaxChannels ||
      wfx->nSamplesPerSec < 1 || wfx->nSamplesPerSec > kMaxRate || wfx->nBlockAlign != 2 * wfx->nChannels)
    return {};
  return {int(wfx->nChannels), long(wfx->nSamplesPerSec), VorbisEncodeRate(long(wfx->nSamplesPerSec))};
}

HRESULT CVorbisEncoderFilter::CheckInputType(const CMediaType* mtIn) {
  if (PcmOf(*mtIn).channels) return S_OK;
  Report(DiagSeverity::Info, kInputPin, "CheckMediaType",
         "refused " + WideToUtf8(GuidToString(*mtIn->Subtype())) +
             ": only 16-bit PCM, 1 to 8 channels, up to 200000 samples per second");
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVorbisEncoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  const PcmFormat in = PcmOf(*mtIn);
  if (!in.channels || *mtOut->Type() != MEDIATYPE_Audio || *mtOut->Subtype() != MEDIASUBTYPE_VorbisEncoded ||
      *mtOut->FormatType() != FORMAT_VorbisEncoded || !mtOut->HasFormatOfSize(sizeof(VorbisFormatBlock)))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* block = reinterpret_cast<const VorbisFormatBlock*>(mtOut->Format());
  // The output type carries the encoded rate, so it is compared with `encodeRate` and not with the
  // input's own rate.
  return block->channels == in.channels && long(block->samplesPerSec) == in.encodeRate ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVorbisEncoderFilter::GetMediaType(int position, CMediaType* pmt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  auto* block = reinterpret_cast<VorbisFormatBlock*>(pmt->AllocFormatBuffer(sizeof(VorbisFormatBlock)));
  if (!block) return E_OUTOFMEMORY;
  block->samplesPerSec = uint32_t(format_.encodeRate);
  // The type declares the rate the encoder will really use for this format, which may differ from
  // the one requested.
  block->avgBitsPerSec =
      uint32_t(VorbisStream::NearestBitrate(format_.channels, format_.encodeRate, RequestedBitrate()));
  block->channels = uint8_t(format_.channels);
  pmt->SetType(&MEDIATYPE_Audio);
  pmt->SetSubtype(&MEDIASUBTYPE_VorbisEncoded);
  pmt->SetFormatType(&FORMAT_VorbisEncoded);
  pmt->SetVariableSize();
  return S_OK;
}

HRESULT CVorbisEncoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  if (direction == PINDIR_INPUT) format_ = PcmOf(*pmt);
  return S_OK;
}

// A downstream request can raise the buffer count and size but not lower them. The allocator may
// grant fewer buffers, as one is enough to run, but a smaller buffer size is refused because a
// packet has to fit in one buffer.
HRESULT CVorbisEncoderFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES wanted{kOutputBuffers, kOutputBufferSize, 1, 0};
  if (request) {
    wanted.cBuffers = std::max(wanted.cBuffers, request->cBuffers);
    wanted.cbBuffer = std::max(wanted.cbBuffer, request->cbBuffer);
    wanted.cbPrefix = request->cbPrefix;
  }
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAllocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer >= wanted.cbBuffer && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CVorbisEncoderFilter::Open() {
  const long requested = RequestedBitrate();
  const long bitrate = VorbisStream::NearestBitrate(format_.channels, format_.encodeRate, requested);
  if (bitrate != requested && bitrate != 0)
    Report(DiagSeverity::Warning, kOutputPin, "SetBitrate",
           std::to_string(requested) + " bit/s is outside libvorbis's range for " + std::to_string(format_.channels) +
               " channels at " + std::to_string(format_.encodeRate) + " Hz; using " + std::to_string(bitrate));
  std::string error;
  // When NearestBitrate gives 0 the requested rate is passed on as it is, and the outcome of this
  // call decides.
  if (!stream_.Open(format_.channels, format_.encodeRate, bitrate ? bitrate : requested, &error)) {
    Report(DiagSeverity::Error, kOutputPin, "Pause", "cannot open the encoder: " + error);
    return E_FAIL;
  }
  resampler_.Close();
  if (format_.encodeRate != format_.rate &&
      !resampler_.Open(format_.channels, format_.rate, format_.encodeRate, &error)) {
    Report(DiagSeverity::Error, kInputPin, "Pause", "cannot resample: " + error);
    // Closing the stream again keeps the pair consistent: an open stream implies that any
    // resampler it needs is open too.
    stream_.Close();
    return E_FAIL;
  }
  // A new stream counts its samples from zero, so the next sample has to supply a new base time.
  haveBase_ = false;
  return S_OK;
}

// `headersSent_` is cleared here and not in Open, so a reopening in the middle of a run does not
// send the headers again.
HRESULT CVorbisEncoderFilter::StartStreaming() {
  reopen_ = false;
  headersSent_ = false;
  return Open();
}

HRESULT CVorbisEncoderFilter::StopStreaming() {
  stream_.Close();
  resampler_.Close();
  return S_OK;
}

// Works from the distance to the base rather than adding up packet lengths, so rounding does not
// accumulate. At 48000 Hz with base time 0 and base sample 0, sample 1024 gives 1024 * 10000000 /
// 48000 = 213333, about 21.3 ms.
REFERENCE_TIME CVorbisEncoderFilter::TimeOf(int64_t sample) const {
  return baseTime_ + (sample - baseSample_) * 10000000 / format_.encodeRate;
}

// Null `samples` asks for what the resampler still holds; without a resampler that call does
// nothing. Returns a negative value on failure.
long CVorbisEncoderFilter::Encode(const int16_t* samples, long frames) {
  auto sink = [this](const uint8_t* p, size_t n, int64_t first, int64_t end) {
    return DeliverPacket(p, n, first, end);
  };
  if (resampler_.IsOpen()) {
    const int16_t* converted = nullptr;
    frames = samples ? resampler_.Convert(samples, frames, &converted) : resampler_.Drain(&converted);
    if (frames < 0) {
      Report(DiagSeverity::Error, kInputPin, "Receive", "libswresample failed");
      return -1;
    }
    samples = converted;
  }
  // The resampler may give no frames for a call; that is no error, and nothing is written.
  return samples && frames > 0 ? stream_.Write(samples, frames, sink) : 0;
}

// Returns 0 even when downstream refuses the packet, so the encoder carries on and Receive reports
// the refusal. Only a packet that cannot be placed in its buffer returns -1. The buffer's
// reference is released on both paths that obtained one.
long CVorbisEncoderFilter::DeliverPacket(const uint8_t* data, size_t size, int64_t firstSample, int64_t endSample) {
  IMediaSample* out = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) {
    downstream_ = hr;  // decommitted: the graph is stopping
    return 0;
  }
  BYTE* buffer = nullptr;
  if (FAILED(out->GetPointer(&buffer)) || size_t(out->GetSize()) < size) {
    Report(DiagSeverity::Error, kOutputPin, "Deliver",
           "a packet of " + std::to_string(size) + " bytes exceeds the output buffer");
    out->Release();
    return -1;
  }
  std::memcpy(buffer, data, size);
  REFERENCE_TIME start = TimeOf(firstSample), stop = TimeOf(endSample);
  out->SetActualDataLength(LONG(size));
  out->SetTime(&start, &stop);
  out->SetSyncPoint(TRUE);
  hr = m_pOutput->Deliver(out);
  out->Release();
  if (FAILED(hr)) downstream_ = hr;
  return 0;
}

HRESULT CVorbisEncoderFilter::SendHeaders(REFERENCE_TIME time) {
  if (headersSent_) return S_OK;
  // Set before the delivery, so headers that fail are not tried a second time in this run.
  headersSent_ = true;
  // Only a stream that ends before its first sample gets its base here, since Receive sets one
  // beforehand. DeliverPacket needs it to compute times.
  if (!haveBase_) {
    baseTime_ = time;
    baseSample_ = 0;
    haveBase_ = true;
  }
  // Headers cover no samples: first and end are both 0, so they start and stop at the base time.
  for (const auto& header : stream_.Headers())
    if (DeliverPacket(header.data(), header.size(), 0, 0) < 0) return E_FAIL;
  return S_OK;
}

HRESULT CVorbisEncoderFilter::Receive(IMediaSample* pSample) {
  downstream_ = S_OK;
  // The exchange takes the flush mark once. The second test covers a sample that arrives after
  // EndOfStream has closed the stream.
  if (reopen_.exchange(false) || !stream_.IsOpen()) {
    const HRESULT hr = Open();
    if (FAILED(hr)) {
      NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
  }
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = pSample->GetTime(&start, &stop);
  // Only the first sample's time is used; later ones follow from the sample count, so gaps between
  // input times do not show in the output. With a first start of 5000000 at 48000 Hz, a packet
  // beginning at sample 48000 starts at 15000000. An untimed first sample counts as time 0.
  if (!haveBase_) {
    baseTime_ = timed == S_OK || timed == VFW_S_NO_STOP_TIME ? start : 0;
    baseSample_ = 0;
    haveBase_ = true;
  }
  HRESULT hr = SendHeaders(baseTime_);
  BYTE* data = nullptr;
  // Division drops an incomplete last frame: 4098 bytes of stereo give 1024 frames.
  const long frames = pSample->GetActualDataLength() / (2 * format_.channels);
  if (SUCCEEDED(hr) && SUCCEEDED(pSample->GetPointer(&data)) && data && frames > 0 &&
      Encode(reinterpret_cast<const int16_t*>(data), frames) < 0)
    hr = E_FAIL;
  if (FAILED(hr)) {
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  return downstream_;
}

// The order matters: headers first, even for a run without samples, then the resampler's
// remainder, then the encoder's last packets. Closing afterwards makes a repeated call skip this
// block. End of stream is passed on even when finishing failed.
HRESULT CVorbisEncoderFilter::EndOfStream() {
  if (stream_.IsOpen()) {
    downstream_ = S_OK;
    HRESULT hr = SendHeaders(0);
    auto sink = [this](const uint8_t* p, size_t n, int64_t first, int64_t end) {
      return DeliverPacket(p, n, first, end);
    };
    if (SUCCEEDED(hr) && (Encode(nullptr, 0) < 0 || stream_.Finish(sink) < 0)) hr = E_FAIL;
    if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
    stream_.Close();
    resampler_.Close();
  }
  return CTransformFilter::EndOfStream();
}

HRESULT CVorbisEncoderFilter::EndFlush() {
  // Only a flag is set, because the encoder belongs to the receive lock, which is not taken here;
  // the next Receive does the reopening.
  reopen_ = true;  // what the encoder holds belongs to the flushed stream
  return CTransformFilter::EndFlush();
}
