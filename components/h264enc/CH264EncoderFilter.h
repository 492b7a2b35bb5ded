// CH264EncoderFilter: the H.264 encoder filter (libx264). YV12 in on "XForm In"; Annex B
// access units out on "XForm Out" (MEDIASUBTYPE_H264Encoder, FORMAT_VideoInfo with
// biCompression 'H264', the bit rate and frame duration), with the parameter sets on every
// IDR picture, sync points on IDR pictures and presentation times; preview on "PreView".
// Configured through IH264EncoderSettings; see CVideoEncoderFilter for a run's course.
//
// Lock: settingsLock_ guards settings_, written by the settings calls on any thread and
// copied when the encoder opens (under the receive lock).
#pragma once

#include <mutex>

#include "components/h264enc/H264EncoderSettings.h"
#include "components/h264enc/IH264EncoderSettings.h"
#include "components/h264enc/X264Stream.h"
#include "components/videoenc/CVideoEncoderFilter.h"
#include "platform/com/ComObject.h"

class CH264EncoderFilter final : public CVideoEncoderFilter, public IH264EncoderSettings {
 public:
  // The factory template's creation function.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IH264EncoderSettings
  HRESULT SetPreset(int speed, int tune) override;
  HRESULT SetMaxKeyInterval(int frames) override;
  HRESULT SetMinKeyInterval(int frames) override;
  HRESULT SetNoiseReduction(int strength) override;
  HRESULT SetRateControl(int mode) override;
  HRESULT SetBitrate(int kbps) override;
  HRESULT SetStatsFile(const char* path) override;
  HRESULT SetPass(int pass) override;
#define ORX_H264_RESERVED_SLOT(n) \
  HRESULT Reserved##n() override { return E_NOTIMPL; }
  ORX_H264_RESERVED_SLOTS(ORX_H264_RESERVED_SLOT)
#undef ORX_H264_RESERVED_SLOT

  // The settings the next run will use.
  H264EncoderSettings Settings();

 protected:
  HRESULT OpenEncoder(const Yv12Layout& layout, REFERENCE_TIME frameDuration) override;
  HRESULT EncodePicture(const Yv12Planes& planes, REFERENCE_TIME pts) override;
  HRESULT DrainEncoder() override;
  void CloseEncoder() override;
  DWORD DeclaredBitrate() override;

 private:
  CH264EncoderFilter(IUnknown* outer, HRESULT* phr);
  // Clamps `value` into [lo, hi] for the setting `call`, reporting a change.
  int Clamped(const char* call, const char* what, int value, int lo, int hi);
  HRESULT Deliver(const uint8_t* data, size_t size, REFERENCE_TIME pts, bool idr);

  ModuleObjectToken alive_;  // keeps KELPH264EncoderFilter.ax loaded while the filter exists
  std::mutex settingsLock_;
  H264EncoderSettings settings_;  // guarded by settingsLock_
  X264Stream stream_;             // under the receive lock
  REFERENCE_TIME frameDuration_ = 0;
};
