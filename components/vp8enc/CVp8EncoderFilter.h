// CVp8EncoderFilter: the VP8 encoder filter (libvpx). YV12 in on "XForm In"; one VP8 frame
// per sample out on "VP8 Video" (MEDIASUBTYPE_VP80, FORMAT_VideoInfo with biCompression
// 'VP80', the bit rate and frame duration), sync points on key frames, presentation
// times; preview on "~Preview". Configured through IVp8EncoderSettings, whose record the
// mux filter reads for the file's header flags; see CVideoEncoderFilter for a run's course.
//
// Lock: settingsLock_ guards settings_, written and read by the settings calls on any
// thread and copied when the encoder opens (under the receive lock).
#pragma once

#include <mutex>

#include "components/videoenc/CVideoEncoderFilter.h"
#include "components/vp8enc/IVp8EncoderSettings.h"
#include "components/vp8enc/VpxStream.h"
#include "platform/com/ComObject.h"

class CVp8EncoderFilter final : public CVideoEncoderFilter, public IVp8EncoderSettings {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IVp8EncoderSettings
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT GetSettings(void* record) override;  // a Vp8EncoderSettingsRecord
  HRESULT SetSettings(const Vp8EncoderSettingsRecord* record) override;

 protected:
  HRESULT OpenEncoder(const Yv12Layout& layout, REFERENCE_TIME frameDuration) override;
  HRESULT EncodePicture(const Yv12Planes& planes, REFERENCE_TIME pts) override;
  HRESULT DrainEncoder() override;
  void CloseEncoder() override;
  DWORD DeclaredBitrate() override;

 private:
  CVp8EncoderFilter(IUnknown* outer, HRESULT* phr);
  HRESULT Deliver(const uint8_t* data, size_t size, REFERENCE_TIME pts, bool key);
  Vp8EncoderSettingsRecord Settings();

  ModuleObjectToken alive_;  // keeps VP8EncFilter.ax loaded while the filter exists
  std::mutex settingsLock_;
  Vp8EncoderSettingsRecord settings_;  // guarded by settingsLock_
  VpxStream stream_;                   // under the receive lock
  REFERENCE_TIME frameDuration_ = 0;
};
