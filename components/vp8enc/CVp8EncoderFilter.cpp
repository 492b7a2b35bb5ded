/*
 * Connects the base filter's encoding steps to a VpxStream and holds the settings record that
 * configures it. OpenEncoder hands the stream a copy of the record; after that EncodePicture and
 * DrainEncoder pass it a callback, through which finished packets reach Deliver and then the
 * base's DeliverPacket. Settings calls may come from another thread, so the record is read and
 * replaced only under settingsLock_.
 */
#include "components/vp8enc/CVp8EncoderFilter.h"

#include <new>

#include "components/vp8enc/Vp8EncoderSettings.h"
#include "platform/dshow/MediaGuids.h"

CUnknown* CVp8EncoderFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  CVp8EncoderFilter* filter = new (std::nothrow) CVp8EncoderFilter(outer, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CVp8EncoderFilter::CVp8EncoderFilter(IUnknown* outer, HRESULT*)
    : CVideoEncoderFilter(u"VP8 encoder", outer, CLSID_Vp8Encoder,
                          {"Vp8Encoder", u"VP8 Video", u"~Preview", MEDIASUBTYPE_VP80, MakeFourcc('V', 'P', '8', '0')}),
      settings_(DefaultVp8Settings()) {}

HRESULT CVp8EncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // This IID equals IID_IMuxEncoderSettings, so the mux filter's query is answered here too.
  if (riid == IID_IVp8EncoderSettings) return GetInterface(static_cast<IVp8EncoderSettings*>(this), ppv);
  return CVideoEncoderFilter::NonDelegatingQueryInterface(riid, ppv);
}

Vp8EncoderSettingsRecord CVp8EncoderFilter::Settings() {
  std::lock_guard hold(settingsLock_);
  return settings_;
}

// The caller's memory must hold the full 52-byte record, as the void pointer carries no size.
HRESULT CVp8EncoderFilter::GetSettings(void* record) {
  if (!record) return E_POINTER;
  *static_cast<Vp8EncoderSettingsRecord*>(record) = Settings();
  return S_OK;
}

HRESULT CVp8EncoderFilter::SetSettings(const Vp8EncoderSettingsRecord* record) {
  if (!record) return E_POINTER;
  std::vector<std::string> notes;
  const Vp8EncoderSettingsRecord clamped = ClampVp8Settings(*record, &notes);
  for (const std::string& note : notes) ReportClamp("SetSettings", "%s", note.c_str());
  // Taken after clamping and reporting, so the lock covers only the assignment. An open stream
  // keeps the settings it was opened with.
  std::lock_guard hold(settingsLock_);
  settings_ = clamped;
  return S_OK;
}

// Clamping caps the rate at 1000000 kbit/s, so the product is at most 1000000000 and fits a DWORD.
DWORD CVp8EncoderFilter::DeclaredBitrate() { return DWORD(Settings().bitrateKbps) * 1000; }

HRESULT CVp8EncoderFilter::OpenEncoder(const Yv12Layout& layout, REFERENCE_TIME frameDuration) {
  frameDuration_ = frameDuration;
  std::string error;
  if (!stream_.Open(Settings(), layout.width, layout.height, frameDuration, &error)) {
    Report(OutputPinName().c_str(), "Pause", "cannot open the encoder: %s", error.c_str());
    return E_FAIL;
  }
  return S_OK;
}

// The end time comes from the duration kept by OpenEncoder: pts 1000000 with duration 333333 ends
// at 1333333.
HRESULT CVp8EncoderFilter::Deliver(const uint8_t* data, size_t size, REFERENCE_TIME pts, bool key) {
  return DeliverPacket(data, size, pts, pts + frameDuration_, key);
}

HRESULT CVp8EncoderFilter::EncodePicture(const Yv12Planes& planes, REFERENCE_TIME pts) {
  std::string error;
  // The callback runs before Encode returns, and a failed delivery comes back as hr.
  const HRESULT hr = stream_.Encode(
      planes, pts, [this](auto... a) { return Deliver(a...); }, &error);
  if (FAILED(hr)) Report(kInputPinName, "Receive", "%s", error.c_str());
  return hr;
}

HRESULT CVp8EncoderFilter::DrainEncoder() {
  std::string error;
  const HRESULT hr = stream_.Drain([this](auto... a) { return Deliver(a...); }, &error);
  if (FAILED(hr)) Report(kInputPinName, "EndOfStream", "%s", error.c_str());
  return hr;
}

void CVp8EncoderFilter::CloseEncoder() { stream_.Close(); }
