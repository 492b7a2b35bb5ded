// The mux filter's view of an upstream encoder's settings interface (the VP8 encoder's, IID
// {049391D7-6C55-4085-A984-45D6C790E532}): the mux calls only its second method, which
// fills a settings record the caller supplies, and takes the 32-bit field at byte 44 of that
// record as the file's header-flags value. The rest of the record and the remaining methods
// are the encoder's business; the first method is declared so that the second sits in its
// vtable slot (4).
#pragma once

#include <cstdint>

#include "platform/com/Unknown.h"

constexpr IID IID_IMuxEncoderSettings = MakeGuid("049391D7-6C55-4085-A984-45D6C790E532");

// The record's size as the encoder defines it (at least 48 bytes are read by the mux).
constexpr size_t kMuxEncoderSettingsRecordSize = 52;
constexpr size_t kMuxEncoderSettingsHeaderFlagsOffset = 44;

class IMuxEncoderSettings : public IUnknown {
 public:
  virtual HRESULT Reserved3() = 0;  // slot 3, not called by the mux
  // Slot 4: fills `record` (kMuxEncoderSettingsRecordSize bytes).
  virtual HRESULT GetSettings(void* record) = 0;
};

ORX_DECLARE_IID(IMuxEncoderSettings, IID_IMuxEncoderSettings);
