// The H.264 encoder filter as the program sees it: its class, its output subtype and its
// settings interface IH264EncoderSettings.
//
// The program calls the interface by vtable slot, so every slot up to the highest one used
// is declared; the slots without a meaning here (ReservedN, N the slot) answer E_NOTIMPL.
// Settings take effect when the encoder opens, which it does at every Pause from Stopped:
// a graph stopped and run again (the second pass of a two-pass encode) starts a new stream
// with the settings of that moment. Values out of range are clamped to what the encoder
// accepts; each clamp is reported on the diagnostics channel.
#pragma once

#include "platform/com/Unknown.h"

constexpr CLSID CLSID_H264Encoder = MakeGuid("BEFF6FA5-87E3-44B5-86C8-95F931BDF590");
constexpr IID IID_IH264EncoderSettings = MakeGuid("7779F3DC-5E95-4148-B075-648B7D986AA6");
// The subtype of the "XForm Out" pin (an Annex B byte stream; FORMAT_VideoInfo with
// biCompression 'H264').
constexpr GUID MEDIASUBTYPE_H264Encoder = MakeGuid("082DD15A-0594-49BA-8080-BB50005B2297");

// SetPreset: first and last speed value. Speed 5 + n is the n-th of the presets ultrafast,
// superfast, veryfast, faster, fast, medium, slow, slower, veryslow; 14 is veryslow with
// rate-distortion refinement in every mode, 15 the exhaustive placebo preset.
constexpr int kH264SpeedFirst = 5;
constexpr int kH264SpeedLast = 15;
// SetPreset's tune: 0 none; 1..8 film, animation, grain, stillimage, psnr, ssim,
// fastdecode, zerolatency.
constexpr int kH264TuneLast = 8;

// SetRateControl modes.
constexpr int kH264RateConstantQp = 0;       // fixed quantiser 23
constexpr int kH264RateConstantQuality = 1;  // constant rate factor 23
constexpr int kH264RateAverageBitrate = 2;   // the bit rate of SetBitrate (the default)

// SetPass values.
constexpr int kH264SinglePass = 0;
constexpr int kH264FirstPass = 1;   // writes the statistics file (and "<file>.mbtree")
constexpr int kH264SecondPass = 2;  // reads them

// clang-format off (the formatter does not settle on one layout for this list)
#define ORX_H264_RESERVED_SLOTS(X)                                                                                    \
  X(3)                                                                                                                \
  X(4)                                                                                                                \
  X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(14) X(15) X(16) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27)  \
      X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40) X(41) X(42) X(43) X(44) X(45)     \
          X(46) X(47) X(49) X(50) X(51) X(52) X(54) X(55) X(56) X(57) X(59) X(60) X(61) X(62) X(63) X(64) X(65) X(66) \
              X(67) X(68) X(69) X(70)
// clang-format on

class IH264EncoderSettings : public IUnknown {
 public:
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  // Slot 13: speed kH264SpeedFirst..kH264SpeedLast and tune 0..kH264TuneLast.
  virtual HRESULT SetPreset(int speed, int tune) = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  // Slot 17: the longest distance between key frames, in frames (>= 1).
  virtual HRESULT SetMaxKeyInterval(int frames) = 0;
  // Slot 18: the shortest distance between key frames that a scene cut may start, in
  // frames; at most half the longest plus one.
  virtual HRESULT SetMinKeyInterval(int frames) = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT Reserved25() = 0;
  virtual HRESULT Reserved26() = 0;
  virtual HRESULT Reserved27() = 0;
  virtual HRESULT Reserved28() = 0;
  virtual HRESULT Reserved29() = 0;
  virtual HRESULT Reserved30() = 0;
  virtual HRESULT Reserved31() = 0;
  virtual HRESULT Reserved32() = 0;
  virtual HRESULT Reserved33() = 0;
  virtual HRESULT Reserved34() = 0;
  virtual HRESULT Reserved35() = 0;
  virtual HRESULT Reserved36() = 0;
  virtual HRESULT Reserved37() = 0;
  virtual HRESULT Reserved38() = 0;
  virtual HRESULT Reserved39() = 0;
  virtual HRESULT Reserved40() = 0;
  virtual HRESULT Reserved41() = 0;
  virtual HRESULT Reserved42() = 0;
  virtual HRESULT Reserved43() = 0;
  virtual HRESULT Reserved44() = 0;
  virtual HRESULT Reserved45() = 0;
  virtual HRESULT Reserved46() = 0;
  virtual HRESULT Reserved47() = 0;
  // Slot 48: DCT-domain noise reduction strength, 0 (off) .. 65536.
  virtual HRESULT SetNoiseReduction(int strength) = 0;
  virtual HRESULT Reserved49() = 0;
  virtual HRESULT Reserved50() = 0;
  virtual HRESULT Reserved51() = 0;
  virtual HRESULT Reserved52() = 0;
  // Slot 53: one of the kH264Rate... modes.
  virtual HRESULT SetRateControl(int mode) = 0;
  virtual HRESULT Reserved54() = 0;
  virtual HRESULT Reserved55() = 0;
  virtual HRESULT Reserved56() = 0;
  virtual HRESULT Reserved57() = 0;
  // Slot 58: the average bit rate in kbit/s (>= 1).
  virtual HRESULT SetBitrate(int kbps) = 0;
  virtual HRESULT Reserved59() = 0;
  virtual HRESULT Reserved60() = 0;
  virtual HRESULT Reserved61() = 0;
  virtual HRESULT Reserved62() = 0;
  virtual HRESULT Reserved63() = 0;
  virtual HRESULT Reserved64() = 0;
  virtual HRESULT Reserved65() = 0;
  virtual HRESULT Reserved66() = 0;
  virtual HRESULT Reserved67() = 0;
  virtual HRESULT Reserved68() = 0;
  virtual HRESULT Reserved69() = 0;
  virtual HRESULT Reserved70() = 0;
  // Slot 71: the two-pass statistics file, an 8-bit (UTF-8) path copied by the call; null
  // or empty clears it. E_POINTER is not answered: null is a valid "none".
  virtual HRESULT SetStatsFile(const char* path) = 0;
  // Slot 72: kH264SinglePass, kH264FirstPass or kH264SecondPass.
  virtual HRESULT SetPass(int pass) = 0;
};

ORX_DECLARE_IID(IH264EncoderSettings, IID_IH264EncoderSettings);
