// IORXMuxFilter: the mux filter's own interface, through which the program hands it the
// codec names written into the file and ends a file early. MuxCodecNames is the 68-byte
// block it exchanges.
#pragma once

#include <cstdint>

#include "platform/com/Unknown.h"

// Codec names as 8-bit characters, zero-padded, not necessarily zero-terminated: the
// video name goes into the video stream chunk, the audio name into every audio chunk.
struct MuxCodecNames {
  char videoName[32];
  char audioName[32];
  uint8_t reserved[4];
};
static_assert(sizeof(MuxCodecNames) == 68);

constexpr CLSID CLSID_ORXMuxFilter = MakeGuid("36B426DE-B820-49C8-94F8-4754C0C6E604");
constexpr IID IID_IORXMuxFilter = MakeGuid("34DB9932-5D8A-4006-A254-7EBBD1B248FD");

class IORXMuxFilter : public IUnknown {
 public:
  // Copies the filter's 68-byte block out; S_OK. The pointer must not be null.
  virtual HRESULT GetCodecNames(MuxCodecNames* names) = 0;
  // Copies 68 bytes in; they are used from the next Pause from Stopped. S_OK.
  virtual HRESULT SetCodecNames(const MuxCodecNames* names) = 0;
  // The offset (100 ns) added to the times of input `index` (0 or 1) from now on;
  // E_FAIL for another index.
  virtual HRESULT SetStreamTimeOffset(uint32_t index, int64_t offset) = 0;
  // Finishes the file now, while the output pin is still active; later samples are
  // dropped and the next Stop does not stop the engine again. Clears the codec names.
  virtual HRESULT Abort() = 0;
};

ORX_DECLARE_IID(IORXMuxFilter, IID_IORXMuxFilter);
