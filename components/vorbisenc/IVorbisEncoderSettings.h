// The Vorbis encoder filter as the program sees it: its class, its output media type (the
// Vorbis format block) and its settings interface IVorbisEncoderSettings.
//
// The output's first three samples are the identification, comment and setup headers;
// every later sample is one audio packet. The bit rate takes effect when the encoder opens
// (every Pause from Stopped) and is clamped to what the encoder accepts for the input's
// sample rate and channel count; a clamp is reported on the diagnostics channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/Unknown.h"

constexpr CLSID CLSID_VorbisEncoder = MakeGuid("5C94FE86-B93B-467F-BFC3-BD6C91416F9B");
constexpr IID IID_IVorbisEncoderSettings = MakeGuid("A4C6A887-7BD3-4B33-9A57-A3EB10924D3A");
constexpr GUID MEDIASUBTYPE_VorbisEncoded = MakeGuid("8A0566AC-42B3-4AD9-ACA3-93B906DDF98A");
constexpr GUID FORMAT_VorbisEncoded = MakeGuid("44E04F43-58B3-4DE1-9BAA-8901F852DAE4");

// The format block of the output type (24 bytes, little-endian).
struct VorbisFormatBlock {
  uint32_t vorbisVersion;  //  0: 0
  uint32_t samplesPerSec;  //  4
  uint32_t minBitsPerSec;  //  8: 0 (not limited)
  uint32_t avgBitsPerSec;  // 12: the average bit rate the encoder aims at
  uint32_t maxBitsPerSec;  // 16: 0 (not limited)
  uint8_t channels;        // 20
  uint8_t reserved[3];     // 21: 0
};
static_assert(sizeof(VorbisFormatBlock) == 24 && offsetof(VorbisFormatBlock, samplesPerSec) == 4 &&
                  offsetof(VorbisFormatBlock, avgBitsPerSec) == 12 && offsetof(VorbisFormatBlock, channels) == 20,
              "Vorbis format block layout");

class IVorbisEncoderSettings : public IUnknown {
 public:
  virtual HRESULT Reserved3() = 0;  // E_NOTIMPL
  virtual HRESULT Reserved4() = 0;  // E_NOTIMPL
  // Slot 5: the average bit rate in bit/s.
  virtual HRESULT SetBitrate(int bitsPerSecond) = 0;
};

ORX_DECLARE_IID(IVorbisEncoderSettings, IID_IVorbisEncoderSettings);
