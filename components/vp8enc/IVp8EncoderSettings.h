// The VP8 encoder filter as the program sees it: its class, its output subtype and its
// settings interface IVp8EncoderSettings with the 52-byte settings record.
//
// The program reads the record (slot 4), changes some fields and hands it back (slot 5);
// the mux filter reads it too and takes the field at byte 44 as the header-flags value of
// the file it writes. Settings take effect when the encoder opens, which it does at every
// Pause from Stopped. Values out of range are clamped to what the encoder accepts; each
// clamp is reported on the diagnostics channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mux/filter/MuxEncoderSettings.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaGuids.h"

constexpr CLSID CLSID_Vp8Encoder = MakeGuid("18DA3D07-385A-49AE-988B-AEC49F3A47A7");
constexpr IID IID_IVp8EncoderSettings = IID_IMuxEncoderSettings;  // {049391D7-6C55-4085-A984-45D6C790E532}
// The "VP8 Video" pin's subtype is MEDIASUBTYPE_VP80 (FOURCC 'VP80'; FORMAT_VideoInfo with
// biCompression 'VP80'), one VP8 frame per sample.

// Vp8EncoderSettingsRecord::headerFlags describes the stream the encoder writes; the mux
// copies its low 8 bits into the header-flags byte of the file.
// Bit kVp8HeaderFlagAltRef set: the stream has invisible packets (alternate reference
// frames that are never shown), so a reader must not take the packet count for the frame
// count. This encoder encodes in one pass, where libvpx makes no alternate reference
// frames: it reports the bit clear, and a record handed in with it set is corrected (and
// the correction reported). Other bits are 0.
constexpr int32_t kVp8HeaderFlagAltRef = 0x1;

// Speeds (field `speed`).
constexpr int32_t kVp8SpeedBest = 0;
constexpr int32_t kVp8SpeedFastest = 2;

// Packed, all fields 32-bit signed, native (little-endian) byte order.
struct Vp8EncoderSettingsRecord {
  int32_t bitrateKbps;       //  0: average bit rate, kbit/s (>= 1)
  int32_t minQuantizer;      //  4: 0..63
  int32_t maxQuantizer;      //  8: minQuantizer..63
  int32_t tokenPartitions;   // 12: log2 of the number of token partitions, 0..3
  int32_t threads;           // 16: encoder threads; 0 = one per processor core
  int32_t reserved[5];       // 20..39: 0, not used
  int32_t keyFrameInterval;  // 40: longest distance between key frames, in frames (>= 1)
  int32_t headerFlags;       // 44: kVp8HeaderFlag... bits, describing the stream (see above)
  int32_t speed;             // 48: kVp8SpeedBest .. kVp8SpeedFastest
};
static_assert(sizeof(Vp8EncoderSettingsRecord) == 52, "the settings record is 52 bytes");
static_assert(offsetof(Vp8EncoderSettingsRecord, keyFrameInterval) == 40 &&
                  offsetof(Vp8EncoderSettingsRecord, headerFlags) == 44 &&
                  offsetof(Vp8EncoderSettingsRecord, speed) == 48,
              "settings record layout");

// The mux filter's view of this interface (IMuxEncoderSettings, the same IID) is its first
// two slots; the VP8 encoder's interface extends it, so that the object the mux is handed
// really is one of those:
//   slot 3  Reserved3(): E_NOTIMPL
//   slot 4  GetSettings(void* record): fills the Vp8EncoderSettingsRecord at `record` with
//           the current settings (E_POINTER for null)
//   slot 5  SetSettings: below.
class IVp8EncoderSettings : public IMuxEncoderSettings {
 public:
  // Slot 5: takes the settings of *record, clamped (E_POINTER for null).
  virtual HRESULT SetSettings(const Vp8EncoderSettingsRecord* record) = 0;
};
static_assert(sizeof(Vp8EncoderSettingsRecord) == kMuxEncoderSettingsRecordSize &&
                  offsetof(Vp8EncoderSettingsRecord, headerFlags) == kMuxEncoderSettingsHeaderFlagsOffset,
              "the record the mux reads");

ORX_DECLARE_IID(IVp8EncoderSettings, IID_IVp8EncoderSettings);
