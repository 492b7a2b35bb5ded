/*
 * Turns settings calls and base-class callbacks into one libx264 session. Setters clamp their
 * numbers and store them in settings_ under settingsLock_; nothing reaches the encoder until
 * OpenEncoder passes a copy to stream_. From then on, EncodePicture and DrainEncoder push pictures
 * through stream_, which hands finished packets back through Deliver to DeliverPacket. OpenEncoder
 * must run first, because it also records the frame duration that Deliver uses for end times.
 */
#include "components/h264enc/CH264EncoderFilter.h"

#include <algorithm>
#include <new>

#include "platform/dshow/MediaGuids.h"
#include "platform/kernel/Diagnostics.h"

CUnknown* CH264EncoderFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  CH264EncoderFilter* filter = new (std::nothrow) CH264EncoderFilter(outer, phr);
  // The constructor ignores its HRESULT argument, so a failed allocation is the one error set
  // here.
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CH264EncoderFilter::CH264EncoderFilter(IUnknown* outer, HRESULT*)
    : CVideoEncoderFilter(
          u"H.264 encoder", outer, CLSID_H264Encoder,
          {"H264Encoder", u"XForm Out", u"PreView", MEDIASUBTYPE_H264Encoder, MakeFourcc('H', '2', '6', '4')}) {}

HRESULT CH264EncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The cast selects the settings base's own vtable, whose slot order callers depend on.
  if (riid == IID_IH264EncoderSettings) return GetInterface(static_cast<IH264EncoderSettings*>(this), ppv);
  return CVideoEncoderFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Setters call this before taking settingsLock_, so reporting never happens under the lock. An
// out-of-range value is not an error: speed 3 is reported, becomes 5, and SetPreset still returns
// S_OK.
int CH264EncoderFilter::Clamped(const char* call, const char* what, int value, int lo, int hi) {
  const int clamped = std::clamp(value, lo, hi);
  if (clamped != value) ReportClamp(call, "%s %d is out of range %d..%d; using %d", what, value, lo, hi, clamped);
  return clamped;
}

HRESULT CH264EncoderFilter::SetPreset(int speed, int tune) {
  speed = Clamped("SetPreset", "speed", speed, kH264SpeedFirst, kH264SpeedLast);
  tune = Clamped("SetPreset", "tune", tune, 0, kH264TuneLast);
  // One hold covers both fields, so a concurrent Settings() cannot pair a new speed with an old
  // tune.
  std::lock_guard hold(settingsLock_);
  settings_.speed = speed;
  settings_.tune = tune;
  return S_OK;
}

HRESULT CH264EncoderFilter::SetMaxKeyInterval(int frames) {
  frames = Clamped("SetMaxKeyInterval", "interval", frames, 1, kH264MaxKeyIntervalLimit);
  std::lock_guard hold(settingsLock_);
  settings_.maxKeyInterval = frames;
  return S_OK;
}

HRESULT CH264EncoderFilter::SetMinKeyInterval(int frames) {
  // Only the absolute range is checked here, so the two interval setters may be called in any
  // order. FillX264Params compares them at open: with a longest of 250, a shortest of 200 becomes
  // 126.
  frames = Clamped("SetMinKeyInterval", "interval", frames, 1, kH264MaxKeyIntervalLimit);
  std::lock_guard hold(settingsLock_);
  settings_.minKeyInterval = frames;
  return S_OK;
}

HRESULT CH264EncoderFilter::SetNoiseReduction(int strength) {
  strength = Clamped("SetNoiseReduction", "strength", strength, 0, kH264NoiseReductionLimit);
  std::lock_guard hold(settingsLock_);
  settings_.noiseReduction = strength;
  return S_OK;
}

HRESULT CH264EncoderFilter::SetRateControl(int mode) {
  mode = Clamped("SetRateControl", "mode", mode, kH264RateConstantQp, kH264RateAverageBitrate);
  std::lock_guard hold(settingsLock_);
  settings_.rateControl = mode;
  return S_OK;
}

HRESULT CH264EncoderFilter::SetBitrate(int kbps) {
  kbps = Clamped("SetBitrate", "kbit/s", kbps, 1, kH264BitrateLimitKbps);
  std::lock_guard hold(settingsLock_);
  settings_.bitrateKbps = kbps;
  return S_OK;
}

HRESULT CH264EncoderFilter::SetStatsFile(const char* path) {
  std::lock_guard hold(settingsLock_);
  settings_.statsFile = path ? path : "";
  return S_OK;
}

HRESULT CH264EncoderFilter::SetPass(int pass) {
  pass = Clamped("SetPass", "pass", pass, kH264SinglePass, kH264SecondPass);
  std::lock_guard hold(settingsLock_);
  settings_.pass = pass;
  return S_OK;
}

H264EncoderSettings CH264EncoderFilter::Settings() {
  std::lock_guard hold(settingsLock_);
  return settings_;
}

DWORD CH264EncoderFilter::DeclaredBitrate() {
  const H264EncoderSettings s = Settings();
  // Converts kbit/s to bit/s, so 1000 gives 1000000; the largest clamped rate, 2000000, gives
  // 2000000000, which still fits a DWORD. The other modes have no target rate and yield 0.
  return s.rateControl == kH264RateAverageBitrate ? DWORD(s.bitrateKbps) * 1000 : 0;
}

HRESULT CH264EncoderFilter::OpenEncoder(const Yv12Layout& layout, REFERENCE_TIME frameDuration) {
  frameDuration_ = frameDuration;
  std::vector<std::string> notes;
  std::string error;
  const std::string output = OutputPinName();
  // stream_ keeps this callback after OpenEncoder returns, so the pin name is captured by value.
  auto log = [this, output](bool isError, const char* line) {
    Diag(isError ? DiagSeverity::Error : DiagSeverity::Warning, "%s: pin \"%s\": libx264: %s", FilterName().c_str(),
         output.c_str(), line);
  };
  const bool opened = stream_.Open(Settings(), layout.width, layout.height, frameDuration, log, &notes, &error);
  // Adjustments are reported even when opening failed.
  for (const std::string& note : notes) ReportClamp("Pause", "%s", note.c_str());
  if (!opened) {
    Report(output.c_str(), "Pause", "cannot open the encoder: %s", error.c_str());
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CH264EncoderFilter::Deliver(const uint8_t* data, size_t size, REFERENCE_TIME pts, bool idr) {
  // At 400000 units per frame, a packet at 800000 ends at 1200000.
  return DeliverPacket(data, size, pts, pts + frameDuration_, idr);
}

HRESULT CH264EncoderFilter::EncodePicture(const Yv12Planes& planes, REFERENCE_TIME pts) {
  // The sink runs inside Encode, and not at all while libx264 is still holding pictures back,
  // which counts as success.
  const HRESULT hr = stream_.Encode(planes, pts, [this](auto... a) { return Deliver(a...); });
  if (FAILED(hr)) Report(kInputPinName, "Receive", "libx264 failed to encode a picture");
  return hr;
}

HRESULT CH264EncoderFilter::DrainEncoder() {
  const HRESULT hr = stream_.Drain([this](auto... a) { return Deliver(a...); });
  if (FAILED(hr)) Report(kInputPinName, "EndOfStream", "libx264 failed on the delayed pictures");
  return hr;
}

void CH264EncoderFilter::CloseEncoder() { stream_.Close(); }
