/*
 * Presents AvDecoder as a DMO with one input and one output stream, turning WMA packets into
 * 16-bit PCM at the source's rate and channel count. The input type is set first, the output type
 * follows from it, and the decoder opens on AllocateStreamingResources or the first ProcessInput.
 * ProcessInput gathers the decoded frames in pcm_ through CollectFrames, and ProcessOutput hands
 * them out from pcmOffset_ on; until pcm_ is used up, further input is refused. OpenDecoder,
 * CollectFrames and DropPending take no lock themselves and count on the caller holding lock_.
 */
#include "components/decoder/CWmaDecoderDmo.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/mathematics.h>
}

#include "components/decoder/DecoderClsids.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// GetInputType offers these in this order. They are only suggestions: WmaInput decides by codec id
// what is accepted.
constexpr WORD kWmaTags[] = {0x0160, 0x0161, 0x0162, 0x0163};
// An output buffer holds a quarter of a second, as the decoder filter's do.
constexpr int kOutputDivisor = 4;

// The one output type for an input. 44100 Hz stereo gives a block of 2 * 2 = 4 bytes and 176400
// bytes per second. An empty, invalid type comes back when the format block cannot be allocated.
CMediaType OutputPcmType(const CodecInput& in) {
  CMediaType mt(MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfx) return CMediaType();
  wfx->wFormatTag = WAVE_FORMAT_PCM;
  wfx->nChannels = WORD(in.channels);
  wfx->nSamplesPerSec = DWORD(in.sampleRate);
  wfx->wBitsPerSample = 16;
  wfx->nBlockAlign = WORD(in.channels * 2);
  wfx->nAvgBytesPerSec = wfx->nSamplesPerSec * wfx->nBlockAlign;
  mt.SetSampleSize(wfx->nBlockAlign);
  return mt;
}

// For a test-only call a refusal is an answer, not an error, so it is S_FALSE.
HRESULT Refused(DWORD flags) { return (flags & DMO_SET_TYPEF_TEST_ONLY) ? S_FALSE : DMO_E_TYPE_NOT_ACCEPTED; }

}  // namespace

CUnknown* CWmaDecoderDmo::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* dmo = new (std::nothrow) CWmaDecoderDmo(outer);
  // The constructor cannot report that av_frame_alloc failed, so the missing frame is detected
  // here and treated as out of memory.
  if (dmo && !dmo->frame_) {
    delete dmo;
    dmo = nullptr;
  }
  if (!dmo && phr) *phr = E_OUTOFMEMORY;
  return dmo;
}

CWmaDecoderDmo::CWmaDecoderDmo(IUnknown* outer) : CUnknown(u"WMA decoder DMO", outer), frame_(av_frame_alloc()) {}

CWmaDecoderDmo::~CWmaDecoderDmo() { av_frame_free(&frame_); }

HRESULT CWmaDecoderDmo::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaObject) return GetInterface(static_cast<IMediaObject*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

std::optional<CodecInput> CWmaDecoderDmo::WmaInput(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Audio) return std::nullopt;
  std::optional<CodecInput> in = CodecInputFromMediaType(type);
  if (!in) return std::nullopt;
  const AVCodecID wma[] = {AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAPRO, AV_CODEC_ID_WMALOSSLESS};
  // Knowing the codec is not enough: the libavcodec in use must also have a decoder for it.
  if (std::find(std::begin(wma), std::end(wma), in->codec) == std::end(wma) || !AvDecoder::CanDecode(in->codec))
    return std::nullopt;
  return in;
}

// ---- streams and types -------------------------------------------------------------------

HRESULT CWmaDecoderDmo::GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) {
  if (!pcInputStreams || !pcOutputStreams) return E_POINTER;
  *pcInputStreams = *pcOutputStreams = 1;
  return S_OK;
}

HRESULT CWmaDecoderDmo::GetInputStreamInfo(DWORD index, DWORD* pdwFlags) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!pdwFlags) return E_POINTER;
  *pdwFlags = 0;
  return S_OK;
}

HRESULT CWmaDecoderDmo::GetOutputStreamInfo(DWORD index, DWORD* pdwFlags) {
  return GetInputStreamInfo(index, pdwFlags);
}

HRESULT CWmaDecoderDmo::GetInputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* pmt) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (typeIndex >= std::size(kWmaTags)) return DMO_E_NO_MORE_ITEMS;
  // Without a place for the type, the call only asks whether typeIndex exists.
  if (!pmt) return S_OK;
  // A partial type: the format block comes from the source.
  CMediaType mt(MEDIATYPE_Audio);
  const GUID subtype = FourccSubtype(kWmaTags[typeIndex]);
  mt.SetSubtype(&subtype);
  return CopyMediaType(pmt, &mt);
}

HRESULT CWmaDecoderDmo::GetOutputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* pmt) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock hold(&lock_);
  if (!inputType_.IsValid()) return DMO_E_TYPE_NOT_SET;
  if (typeIndex > 0) return DMO_E_NO_MORE_ITEMS;
  if (!pmt) return S_OK;
  CMediaType mt = OutputPcmType(input_);
  if (!mt.IsValid()) return E_OUTOFMEMORY;
  return CopyMediaType(pmt, &mt);
}

HRESULT CWmaDecoderDmo::SetInputType(DWORD index, const DMO_MEDIA_TYPE* pmt, DWORD flags) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock hold(&lock_);
  if (flags & DMO_SET_TYPEF_CLEAR) {
    // Clearing is handled before the null check on pmt, since it needs no type.
    inputType_ = outputType_ = CMediaType();
    decoder_.Close();
    return S_OK;
  }
  if (!pmt) return E_POINTER;
  std::optional<CodecInput> in = WmaInput(*pmt);
  if (!in) {
    if (!(flags & DMO_SET_TYPEF_TEST_ONLY))
      Diag(DiagSeverity::Warning, "WMA decoder DMO: input stream 0: SetInputType refused a type that is not WMA");
    return Refused(flags);
  }
  // A test must leave no trace, so it returns before any state changes.
  if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
  inputType_ = *pmt;
  input_ = std::move(*in);
  outputType_ = CMediaType();  // the output follows the input
  // The session was opened for the previous input. OpenDecoder will open a new one from input_,
  // but refuses until an output type has been set again.
  decoder_.Close();
  return S_OK;
}

HRESULT CWmaDecoderDmo::SetOutputType(DWORD index, const DMO_MEDIA_TYPE* pmt, DWORD flags) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock hold(&lock_);
  if (flags & DMO_SET_TYPEF_CLEAR) {
    outputType_ = CMediaType();
    return S_OK;
  }
  if (!pmt) return E_POINTER;
  if (!inputType_.IsValid()) return DMO_E_TYPE_NOT_SET;
  CMediaType wanted = OutputPcmType(input_);
  // Nothing here resamples or remixes, so the format must equal the derived one. The 16 bytes
  // compared run from wFormatTag through wBitsPerSample; cbSize is left out, so a caller's block
  // may lack it or hold another value there. The derived type is stored, not the caller's.
  if (pmt->majortype != MEDIATYPE_Audio || pmt->subtype != MEDIASUBTYPE_PCM || pmt->formattype != FORMAT_WaveFormatEx ||
      !pmt->pbFormat || pmt->cbFormat < 16 || std::memcmp(pmt->pbFormat, wanted.pbFormat, 16) != 0)
    return Refused(flags);
  if (!(flags & DMO_SET_TYPEF_TEST_ONLY)) outputType_ = wanted;
  return S_OK;
}

HRESULT CWmaDecoderDmo::GetInputCurrentType(DWORD index, DMO_MEDIA_TYPE* pmt) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock hold(&lock_);
  return inputType_.IsValid() ? CopyMediaType(pmt, &inputType_) : DMO_E_TYPE_NOT_SET;
}

HRESULT CWmaDecoderDmo::GetOutputCurrentType(DWORD index, DMO_MEDIA_TYPE* pmt) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock hold(&lock_);
  return outputType_.IsValid() ? CopyMediaType(pmt, &outputType_) : DMO_E_TYPE_NOT_SET;
}

// Zero size and lookahead place no demand on the caller's input buffers, and an alignment of 1
// means none.
HRESULT CWmaDecoderDmo::GetInputSizeInfo(DWORD index, DWORD* pcbSize, DWORD* pcbMaxLookahead, DWORD* pcbAlignment) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!pcbSize || !pcbMaxLookahead || !pcbAlignment) return E_POINTER;
  *pcbSize = 0;
  *pcbMaxLookahead = 0;
  *pcbAlignment = 1;
  return S_OK;
}

HRESULT CWmaDecoderDmo::GetOutputSizeInfo(DWORD index, DWORD* pcbSize, DWORD* pcbAlignment) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!pcbSize || !pcbAlignment) return E_POINTER;
  CAutoLock hold(&lock_);
  if (!outputType_.IsValid()) return DMO_E_TYPE_NOT_SET;
  const DWORD blockAlign = DWORD(input_.channels) * 2;
  // Rounded down to whole blocks, but at least one. 22050 Hz stereo: 22050 * 4 / 4 = 22050 bytes,
  // 2 over a multiple of 4, so 22048.
  const DWORD bytes = DWORD(input_.sampleRate) * blockAlign / kOutputDivisor;
  *pcbSize = std::max<DWORD>(bytes - bytes % blockAlign, blockAlign);
  *pcbAlignment = 1;
  return S_OK;
}

HRESULT CWmaDecoderDmo::GetInputMaxLatency(DWORD, REFERENCE_TIME*) { return E_NOTIMPL; }
HRESULT CWmaDecoderDmo::SetInputMaxLatency(DWORD, REFERENCE_TIME) { return E_NOTIMPL; }
// Does nothing, because the methods that touch shared state take lock_ themselves.
HRESULT CWmaDecoderDmo::Lock(LONG) { return S_OK; }

// ---- streaming -------------------------------------------------------------------------

HRESULT CWmaDecoderDmo::OpenDecoder() {
  if (decoder_.IsOpen()) return S_OK;
  if (!inputType_.IsValid() || !outputType_.IsValid()) return DMO_E_TYPE_NOT_SET;
  std::string error;
  if (!decoder_.Open(input_, &error)) {
    Diag(DiagSeverity::Error, "WMA decoder DMO: input stream 0: %s", error.c_str());
    return E_FAIL;
  }
  pcmWriter_.Configure(input_.channels, input_.sampleRate);
  DropPending();
  return S_OK;
}

HRESULT CWmaDecoderDmo::AllocateStreamingResources() {
  CAutoLock hold(&lock_);
  return OpenDecoder();
}

// Both types are kept, so the next AllocateStreamingResources or ProcessInput can open the decoder
// again.
HRESULT CWmaDecoderDmo::FreeStreamingResources() {
  CAutoLock hold(&lock_);
  decoder_.Close();
  DropPending();
  return S_OK;
}

// pcmTime_ keeps its old value, which has no meaning while pcmTimed_ is false.
void CWmaDecoderDmo::DropPending() {
  pcm_.clear();
  pcmOffset_ = 0;
  pcmTimed_ = false;
}

// Audio from before the flush can sit in three places, the codec, the converter and pcm_, and each
// has to be emptied.
HRESULT CWmaDecoderDmo::Flush() {
  CAutoLock hold(&lock_);
  decoder_.Flush();
  pcmWriter_.Reset();
  DropPending();
  return S_OK;
}

HRESULT CWmaDecoderDmo::Discontinuity(DWORD index) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  CAutoLock hold(&lock_);
  if (!decoder_.IsOpen()) return S_OK;
  // The order matters: draining makes the decoder release the frames it holds, CollectFrames
  // converts them, and only then does the converter give up its own remainder. The result stays
  // pending for ProcessOutput.
  decoder_.Drain();  // the next input starts the decoder afresh (AvDecoder::Send)
  CollectFrames();
  pcmWriter_.Drain(pcm_);
  return S_OK;
}

HRESULT CWmaDecoderDmo::GetInputStatus(DWORD index, DWORD* dwFlags) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!dwFlags) return E_POINTER;
  // The same condition under which ProcessInput answers DMO_E_NOTACCEPTING, so the two must change
  // together.
  CAutoLock hold(&lock_);
  *dwFlags = PendingBytes() == 0 ? DMO_INPUT_STATUSF_ACCEPT_DATA : 0;
  return S_OK;
}

void CWmaDecoderDmo::CollectFrames() {
  // Errors are counted over the whole call and not reset by a good frame, so a decoder that keeps
  // failing ends the loop after 32 instead of spinning under the lock.
  for (int errors = 0; errors < 32;) {
    const int got = decoder_.Receive(frame_);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    if (got < 0) {
      ++errors;
      continue;
    }
    // Only the frame that starts an empty buffer sets the time; later ones are appended and timed
    // by ProcessOutput's advance. A first frame without a timestamp leaves pcmTime_ running on
    // from the previous output. This must precede Convert, which makes bytes pending.
    if (PendingBytes() == 0) {
      pcm_.clear();
      pcmOffset_ = 0;
      if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
        pcmTime_ = frame_->best_effort_timestamp;
        pcmTimed_ = true;
      }
    }
    pcmWriter_.Convert(*frame_, pcm_);
    av_frame_unref(frame_);
  }
}

HRESULT CWmaDecoderDmo::ProcessInput(DWORD index, IMediaBuffer* pBuffer, DWORD dwFlags, REFERENCE_TIME rtTimestamp,
                                     REFERENCE_TIME rtTimelength) {
  if (index != 0) return DMO_E_INVALIDSTREAMINDEX;
  if (!pBuffer) return E_POINTER;
  CAutoLock hold(&lock_);
  // Comes before the pending check because opening a new session discards PCM left from an earlier
  // one.
  HRESULT hr = OpenDecoder();
  if (FAILED(hr)) return hr;
  if (PendingBytes() > 0) return DMO_E_NOTACCEPTING;
  BYTE* data = nullptr;
  DWORD length = 0;
  hr = pBuffer->GetBufferAndLength(&data, &length);
  if (FAILED(hr)) return hr;
  const int64_t time = (dwFlags & DMO_INPUT_DATA_BUFFERF_TIME) ? rtTimestamp : AV_NOPTS_VALUE;
  const int64_t duration = (dwFlags & DMO_INPUT_DATA_BUFFERF_TIMELENGTH) ? rtTimelength : 0;
  const bool sync = (dwFlags & DMO_INPUT_DATA_BUFFERF_SYNCPOINT) != 0;
  int sent = decoder_.Send(data, length, time, duration, sync);
  if (sent == AVERROR(EAGAIN)) {  // output first; then the packet must go in
    CollectFrames();
    sent = decoder_.Send(data, length, time, duration, sync);
  }
  // A refused packet is reported but does not fail the call, so one corrupt packet does not end
  // the stream. Frames from earlier packets are still collected.
  if (sent < 0)
    Diag(DiagSeverity::Warning, "WMA decoder DMO: input stream 0: avcodec_send_packet refused a packet: %s",
         AvErrorText(sent).c_str());
  CollectFrames();
  return PendingBytes() > 0 ? S_OK : S_FALSE;
}

HRESULT CWmaDecoderDmo::ProcessOutput(DWORD, DWORD cOutputBufferCount, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                                      DWORD* pdwStatus) {
  if (cOutputBufferCount != 1 || !pOutputBuffers) return E_INVALIDARG;
  if (pdwStatus) *pdwStatus = 0;
  CAutoLock hold(&lock_);
  DMO_OUTPUT_DATA_BUFFER& out = pOutputBuffers[0];
  out.dwStatus = 0;
  if (PendingBytes() == 0) return S_FALSE;
  if (!out.pBuffer) {  // the caller discards this output
    DropPending();
    return S_FALSE;
  }
  BYTE* data = nullptr;
  DWORD length = 0, maxLength = 0;
  // The length check also keeps maxLength - length below from wrapping around, both being
  // unsigned.
  if (FAILED(out.pBuffer->GetBufferAndLength(&data, &length)) || FAILED(out.pBuffer->GetMaxLength(&maxLength)) ||
      length > maxLength)
    return E_FAIL;
  const size_t blockAlign = size_t(input_.channels) * 2;
  // Appends after what the buffer already holds, in whole blocks. With stereo, 10000 bytes pending
  // and room for 4099, 4096 are copied, or 1024 sample frames; at 44100 Hz that lasts 232200 units
  // of 100 ns, rounded to nearest by av_rescale.
  size_t bytes = std::min(PendingBytes(), size_t(maxLength - length));
  bytes -= bytes % blockAlign;
  if (bytes == 0) return E_INVALIDARG;  // a buffer that holds no sample frame
  std::memcpy(data + length, pcm_.data() + pcmOffset_, bytes);
  out.pBuffer->SetLength(DWORD(length + bytes));
  const int64_t samples = int64_t(bytes / blockAlign);
  const REFERENCE_TIME span = av_rescale(samples, kUnitsPerSecond, input_.sampleRate);
  out.dwStatus = DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT;
  if (pcmTimed_) {
    out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
    out.rtTimestamp = pcmTime_;
    out.rtTimelength = span;
    pcmTime_ += span;
  }
  pcmOffset_ += bytes;
  // The flag tells the caller to call again before sending more input; in the example above 5904
  // bytes are still waiting.
  if (PendingBytes() >= blockAlign) {
    out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
  } else {
    pcm_.clear();  // whole frames only: a torn remainder cannot happen, and would be dropped
    pcmOffset_ = 0;
  }
  return S_OK;
}
