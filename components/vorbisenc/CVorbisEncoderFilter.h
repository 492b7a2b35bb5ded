// CVorbisEncoderFilter: the Vorbis encoder filter (libvorbis). 16-bit PCM in on
// "XForm In"; Vorbis packets out on "XForm Out" (MEDIASUBTYPE_VorbisEncoded with the
// VorbisFormatBlock), the identification, comment and setup headers first, every packet a
// sync point, times from the first input sample's time plus the samples before the packet.
// Configured through IVorbisEncoderSettings; IMediaSeeking is passed upstream.
//
// Input above 48 kHz is resampled first (PcmResampler) to the rate VorbisEncodeRate gives,
// which the output type carries: libvorbis has no bit-rate tables beyond 48 kHz.
//
// A run: Pause from Stopped opens the encoder with the bit rate of that moment (clamped to
// what libvorbis accepts for the encoded format); the first sample of the run (or its end)
// sends the headers; end of stream flushes the last packets. After a flush the encoder
// starts afresh without new headers: the same settings give the same headers.
//
// Locks: the base class's filter and receive locks (the encoder state is used under the
// receive lock only); settingsLock_ guards bitrate_.
#pragma once

#include <atomic>
#include <mutex>

#include "components/vorbisenc/IVorbisEncoderSettings.h"
#include "components/vorbisenc/PcmResampler.h"
#include "components/vorbisenc/VorbisStream.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/PosPassThru.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/kernel/Diagnostics.h"

class CVorbisEncoderFilter final : public CTransformFilter, public CPosPassThru, public IVorbisEncoderSettings {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IVorbisEncoderSettings
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT SetBitrate(int bitsPerSecond) override;

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int position, CMediaType* pMediaType) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;

 private:
  CVorbisEncoderFilter(IUnknown* outer, HRESULT* phr);

  struct PcmFormat {
    int channels = 0;
    long rate = 0;
    long encodeRate = 0;  // the rate written: `rate`, or the rate it is resampled to
  };
  // The PCM format of a type this filter takes, or channels 0.
  static PcmFormat PcmOf(const CMediaType& type);
  long RequestedBitrate();
  HRESULT Open();
  HRESULT SendHeaders(REFERENCE_TIME time);
  long Encode(const int16_t* samples, long frames);
  long DeliverPacket(const uint8_t* data, size_t size, int64_t firstSample, int64_t endSample);
  REFERENCE_TIME TimeOf(int64_t sample) const;
  void Report(DiagSeverity severity, const char* pin, const char* call, const std::string& text);

  // Output buffers: a Vorbis packet holds at most one long block (up to 8192 samples per
  // channel); 256 KiB holds that at any bit rate libvorbis allows, headers included.
  static constexpr LONG kOutputBufferSize = 256 * 1024;
  static constexpr LONG kOutputBuffers = 8;
  static constexpr long kDefaultBitrate = 128000;

  ModuleObjectToken alive_;  // keeps dsfVorbisEncoder.ax loaded while the filter exists
  std::mutex settingsLock_;
  long bitrate_ = kDefaultBitrate;  // requested, bit/s; guarded by settingsLock_

  // Under the receive lock.
  PcmFormat format_;
  VorbisStream stream_;
  PcmResampler resampler_;  // open only while the input rate is resampled
  bool headersSent_ = false;
  bool haveBase_ = false;
  REFERENCE_TIME baseTime_ = 0;  // time of the stream's first sample
  int64_t baseSample_ = 0;       // stream position that baseTime_ belongs to
  HRESULT downstream_ = S_OK;
  std::atomic<bool> reopen_{false};
};
