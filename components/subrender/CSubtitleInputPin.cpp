/*
 * Feeds one subtitle stream's samples into the object that decodes and draws them. Connecting
 * builds that object from the agreed media type, receiving hands it each timed sample, and
 * disconnecting destroys it. The renderer reaches the same object through this pin when it draws.
 */
#include "components/subrender/CSubtitleInputPin.h"

#include "components/subrender/CSubtitleRenderer.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/WString.h"

CSubtitleInputPin::CSubtitleInputPin(CSubtitleRenderer* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(u"Subtitle input pin", filter, lock, phr, name), renderer_(filter) {}

HRESULT CSubtitleInputPin::CheckMediaType(const CMediaType* pmt) {
  if (SubtitleStream::Accepts(*pmt)) return S_OK;
  Diag(DiagSeverity::Info,
       "VSFilter.dll subtitle renderer: pin \"%s\" CheckMediaType refused subtype %s (no subtitle codec, or a "
       "malformed subtitle info block)",
       WideToUtf8(Name()).c_str(), WideToUtf8(GuidToString(pmt->subtype)).c_str());
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSubtitleInputPin::CompleteConnect(IPin* pReceivePin) {
  std::string error;
  // Built before the base class completes the connection, so a type that cannot be decoded fails
  // with nothing to undo. It becomes the pin's stream only once the base has succeeded.
  std::unique_ptr<SubtitleStream> stream = SubtitleStream::Create(m_mt, &error);
  if (!stream) {
    Diag(DiagSeverity::Error, "VSFilter.dll subtitle renderer: connecting pin \"%s\" failed: %s",
         WideToUtf8(Name()).c_str(), error.c_str());
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  stream_ = std::move(stream);
  delivery_.Reset();
  QueryInterfaceAs(pReceivePin, &delivery_);  // none: the stream is drawn as it comes
  renderer_->SubtitlePinConnected(this);
  return S_OK;
}

HRESULT CSubtitleInputPin::BreakConnect() {
  stream_.reset();
  delivery_.Reset();
  return CBaseInputPin::BreakConnect();
}

HRESULT CSubtitleInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // S_FALSE, the answer during a flush, also stops here, so the sample never reaches the stream.
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  const LONG length = pSample->GetActualDataLength();
  // An unusable sample is skipped with S_OK, so one bad subtitle does not stop delivery.
  if (FAILED(pSample->GetPointer(&data)) || length < 0 || length > pSample->GetSize()) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timeHr = pSample->GetTime(&start, &stop);
  if (timeHr != S_OK && timeHr != VFW_S_NO_STOP_TIME) return S_OK;  // a subtitle without a time: nowhere to show it
  if (timeHr == VFW_S_NO_STOP_TIME) stop = start;
  if (stream_) stream_->AddPacket(data, size_t(length), start, stop);
  return S_OK;
}

HRESULT CSubtitleInputPin::EndOfStream() { return CheckStreaming() == S_OK ? S_OK : VFW_E_WRONG_STATE; }

HRESULT CSubtitleInputPin::EndFlush() {
  // Emptied while the pin still refuses samples; after the base call, a new sample could arrive
  // and be wiped with the old ones.
  if (stream_) stream_->Flush();
  return CBaseInputPin::EndFlush();
}
