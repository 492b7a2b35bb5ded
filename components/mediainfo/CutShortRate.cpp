#include "components/mediainfo/CutShortRate.h"

#include <algorithm>
#include <cstring>

namespace kelp {

namespace {

// ASF objects by GUID, in the file's byte order (the first three fields little-endian).
constexpr uint8_t kAsfHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kAsfFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// The file properties object: 24 bytes of object header, the 16-byte file id, then the
// 64-bit file size; the flags (bit 0: broadcast, the size is not known) at 88.
constexpr size_t kAsfFileSizeAt = 40;
constexpr size_t kAsfFlagsAt = 88;
constexpr uint32_t kAsfBroadcast = 1;

uint64_t LittleEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

uint64_t AsfDeclaredSize(const uint8_t* head, size_t n) {
  // The file properties object is a direct child of the header object: after the header's
  // 30 bytes (object header, child count, two reserved bytes), walk the children.
  constexpr size_t kFirstChild = 30;
  size_t at = kFirstChild;
  while (at + 24 <= n) {
    const uint64_t size = LittleEndian(head + at + 16, 8);
    if (size < 24) return 0;  // a damaged header: no object is shorter than its header
    if (std::memcmp(head + at, kAsfFileProperties, 16) == 0) {
      if (at + kAsfFlagsAt + 4 > n || size < kAsfFlagsAt + 4) return 0;
      if (LittleEndian(head + at + kAsfFlagsAt, 4) & kAsfBroadcast) return 0;
      return LittleEndian(head + at + kAsfFileSizeAt, 8);
    }
    if (size > n - at) return 0;  // the next object starts beyond what was read
    at += size;
  }
  return 0;
}

}  // namespace

uint64_t DeclaredFileSize(const uint8_t* head, size_t n) {
  if (!head) return 0;
  if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) {
    // A writer that never finished may leave 0 or all ones (size unknown) in the field.
    const uint64_t chunk = LittleEndian(head + 4, 4);
    return chunk == 0 || chunk == 0xFFFFFFFFu ? 0 : chunk + 8;
  }
  if (n >= 30 && std::memcmp(head, kAsfHeaderObject, 16) == 0) return AsfDeclaredSize(head, n);
  return 0;
}

void CorrectCutShortRates(uint64_t declaredSize, uint64_t actualSize, MediaInfoBlock& block) {
  if (declaredSize <= actualSize || block.rawDuration <= 0 || block.videoCount != 1 || !block.video[0]) return;
  // bit/s of the whole file as declared; sizes beyond 2^53 bytes are not files.
  const double whole = double(declaredSize) * 8.0 * 1000.0 / double(block.rawDuration);
  double audio = 0;
  for (int i = 0; i < std::min(block.audioCount, kMaxStreamsPerKind); ++i)
    if (block.audio[i]) audio += std::max(block.audio[i]->bitrate, 0);
  const double video = std::min(whole - audio, double(INT32_MAX));
  if (video > block.video[0]->bitrate) block.video[0]->bitrate = int32_t(video);
  if (std::min(whole, double(INT32_MAX)) > block.overallBitrate)
    block.overallBitrate = int32_t(std::min(whole, double(INT32_MAX)));
}

}  // namespace kelp
