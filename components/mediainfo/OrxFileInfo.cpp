/*
 * Recognises an ORX file by its header and fills the block from big-endian fields at fixed
 * offsets. FillFromOrxFile walks the stream chunks that follow the header and hands video and
 * audio ones to AddVideo and AddAudio, which take the next slot of their kind. PacketSpanMs is
 * used only when the header gives no duration. The stream counts are advanced, not reset, so the
 * block must arrive zeroed.
 */
#include "components/mediainfo/OrxFileInfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "components/mediainfo/MediaInfoText.h"
#include "platform/com/HResult.h"
#include "platform/dshow/filters/PositionedFile.h"

namespace kelp {
namespace {

// The layout (all numbers big-endian).
constexpr size_t kChunkHeader = 16;             // tag, 64-bit size, version, flags, 2 zero bytes
constexpr size_t kFileHeaderMin = 58;           // the file header without its directory entries
// The codec name's 32 bytes at offset 73 end exactly here: 73 + 32 = 105.
constexpr size_t kStreamFixed = 105;            // a stream chunk up to its kind-specific part
constexpr size_t kVideoStream = 157;            // ... with the video part
constexpr size_t kAudioStream = 123;            // ... with the audio part
constexpr size_t kDataHead = 24;                // the data chunk's head: chunk header, packet count
constexpr size_t kPacketHeader = 16;            // size, stream, flags, time
constexpr uint64_t kMaxStreamChunk = 1u << 24;  // far beyond any codec private data
constexpr uint32_t kMaxStreams = 16;
constexpr uint8_t kVersion = 2;

uint64_t Be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// The offset is checked before it becomes signed, and a short read counts as a failure, so callers
// stop instead of using half-filled fields.
bool ReadExact(PositionedFile& file, uint64_t offset, uint8_t* buffer, size_t length) {
  DWORD got = 0;
  return offset <= uint64_t(INT64_MAX) && SUCCEEDED(file.ReadAt(LONGLONG(offset), buffer, DWORD(length), &got)) &&
         got == length;
}

// A 32-byte zero-padded 8-bit codec name as text.
std::wstring CodecName(const uint8_t* field) {
  std::wstring name;
  for (int i = 0; i < 32 && field[i]; ++i) name += wchar_t(field[i]);
  return name;
}

int32_t ToInt32(uint64_t v) { return v > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(v); }

void AddVideo(MediaInfoBlock& block, const uint8_t* chunk, int32_t number) {
  // A ninth video stream is dropped without being counted, so the count never passes the pointer
  // slots.
  if (block.videoCount >= kMaxStreamsPerKind) return;
  MediaInfoVideoBlock* v = block.video[block.videoCount++];
  if (!v) return;
  v->streamId = number;
  CopyText(CodecName(chunk + 73), v->codec);
  v->bitrate = ToInt32(Be(chunk + 20, 4));
  v->width = ToInt32(Be(chunk + 105, 4));
  const int32_t height = int32_t(uint32_t(Be(chunk + 109, 4)));  // signed, as in the bitmap header
  // A negative height, which a bitmap header uses for top-down rows, is reported as positive;
  // INT32_MIN has no positive counterpart, so it is kept away from std::abs.
  v->height = height == INT32_MIN ? INT32_MAX : std::abs(height);
  const uint64_t frameDuration = Be(chunk + 137, 4);  // 100 ns
  // One second is 10,000,000 units, so 1000 s is 10^10: a frame duration of 400000 gives 25000,
  // which is 25 frames a second.
  v->frameRateMilli = frameDuration ? ToInt32(10000000000ull / frameDuration) : 0;
}

void AddAudio(MediaInfoBlock& block, const uint8_t* chunk, int32_t number) {
  if (block.audioCount >= kMaxStreamsPerKind) return;
  MediaInfoAudioBlock* a = block.audio[block.audioCount++];
  if (!a) return;
  a->streamId = number;
  CopyText(CodecName(chunk + 73), a->codec);
  a->bitrate = ToInt32(Be(chunk + 20, 4));
  a->sampleRate = ToInt32(Be(chunk + 107, 4));
  a->channels = int32_t(Be(chunk + 111, 2));
}

// The span of the packet times of an unfinished file, in milliseconds (0 when none).
int64_t PacketSpanMs(PositionedFile& file, uint64_t dataOffset, uint64_t fileSize) {
  uint64_t at = 0;
  if (__builtin_add_overflow(dataOffset, kDataHead, &at)) return 0;
  bool any = false;
  int64_t first = 0, last = 0;
  uint8_t header[kPacketHeader];
  // The test at <= fileSize comes first because the unsigned subtraction would wrap once a
  // packet's size leads past the end.
  for (long n = 0; n < kMaxPacketsWalked && at <= fileSize && fileSize - at >= kPacketHeader; ++n) {
    if (!ReadExact(file, at, header, sizeof header)) break;
    const uint64_t size = Be(header, 4);
    if (size < kPacketHeader) break;  // damaged: what came before stands
    const int64_t time = int64_t(Be(header + 8, 8));
    // Minimum and maximum are kept because nothing here ensures that packets are stored in time
    // order.
    first = any ? std::min(first, time) : time;
    last = any ? std::max(last, time) : time;
    any = true;
    at += size;  // size < 2^32: no overflow
  }
  int64_t span = 0;
  if (!any || __builtin_sub_overflow(last, first, &span)) return 0;
  // From 100 ns units to milliseconds: times from 0 to 50000000 give 5000.
  return span / 10000;
}

}  // namespace

bool FillFromOrxFile(const char16_t* path, MediaInfoBlock& block) {
  PositionedFile file;
  if (FAILED(file.Open(path, PositionedFile::Mode::Read))) return false;
  LONGLONG signedSize = 0;
  if (FAILED(file.Size(&signedSize)) || signedSize < LONGLONG(kFileHeaderMin)) return false;
  const uint64_t fileSize = uint64_t(signedSize);
  uint8_t header[kFileHeaderMin];
  if (!ReadExact(file, 0, header, sizeof header)) return false;
  if (std::memcmp(header, "ORX ", 4) != 0 || header[12] != kVersion) return false;
  const uint64_t headerSize = Be(header + 4, 8);
  if (headerSize < kFileHeaderMin || headerSize > fileSize) return false;

  // Each refusal above comes before this first write, so on false the block is as the caller
  // passed it.
  CopyText(L"ORX", block.format);
  block.overallBitrate = ToInt32(Be(header + 16, 4));
  const uint64_t streams = std::min<uint64_t>(Be(header + 44, 4), kMaxStreams);
  const uint64_t dataOffset = Be(header + 48, 8);
  uint64_t at = headerSize;
  for (uint64_t i = 0; i < streams; ++i) {
    uint8_t chunk[kVideoStream] = {};
    // at starts no higher than fileSize and grows only by sizes checked against the rest, so this
    // subtraction cannot wrap.
    if (fileSize - at < kStreamFixed || !ReadExact(file, at, chunk, kStreamFixed)) break;
    const uint64_t chunkSize = Be(chunk + 4, 8);
    if (std::memcmp(chunk, "STRM", 4) != 0 || chunkSize < kStreamFixed || chunkSize > kMaxStreamChunk ||
        chunkSize > fileSize - at)
      break;
    const uint64_t kind = Be(chunk + 18, 2);
    const int32_t number = int32_t(Be(chunk + 16, 2));
    // The chunk is read again from its start, now with the part for its kind, so offsets stay the
    // same; one too short for its kind is skipped and the walk goes on.
    if (kind == 1 && chunkSize >= kVideoStream && ReadExact(file, at, chunk, kVideoStream))
      AddVideo(block, chunk, number);
    if (kind == 2 && chunkSize >= kAudioStream && ReadExact(file, at, chunk, kAudioStream))
      AddAudio(block, chunk, number);
    at += chunkSize;
  }

  // The header's duration is 0 until the file is finished.
  uint64_t durationMs = Be(header + 36, 8);
  if (durationMs == 0 && dataOffset < fileSize) durationMs = uint64_t(PacketSpanMs(file, dataOffset, fileSize));
  block.rawDuration = int64_t(std::min<uint64_t>(durationMs, uint64_t(INT64_MAX)));
  block.durationSec = ToInt32(durationMs / 1000);
  block.status = 1;
  return true;
}

}  // namespace kelp
