// The media-information block exchanged with GetFileDetailMediaInfo of "KelpMediaInfo.so".
//
// The caller allocates the block and 8 stream blocks of each kind, zeroes all of them, puts
// the stream block pointers into the block and calls GetFileDetailMediaInfo; the library
// fills what it learned and never allocates or frees anything. The caller owns every byte
// before, during and after the call.
//
// Layout: all numbers little-endian, text zero-terminated UTF-16 inside fixed areas of 100
// units (the library always leaves the last unit zero). The fixed fields have the offsets
// of the original 32-bit layout; the three pointer arrays hold native pointers, so on a
// 64-bit build they take 64 bytes each instead of 32 and the block is 424 bytes.
//
// A source with more than 8 streams of a kind reports its first 8 (in file order) and a
// count of 8: the counts never exceed the pointer slots the caller provided.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelp {

constexpr int kMaxStreamsPerKind = 8;  // pointer slots per stream kind in the block
constexpr int kTextUnits = 100;        // 200-byte text areas: 99 characters and the terminator

struct MediaInfoVideoBlock {  // 240 bytes
  int32_t streamId;
  char16_t codec[kTextUnits];
  int32_t bitrate;         // bit/s, 0 when unknown
  int32_t frameRateMilli;  // frames per 1000 s, 0 when unknown
  int32_t width;           // as stored, before the turn below
  int32_t height;
  int32_t rotation;  // clockwise degrees the display matrix turns the picture: 0, 90, 180, 270
  uint8_t reserved[16];
};

struct MediaInfoAudioBlock {  // 420 bytes
  int32_t streamId;
  char16_t codec[kTextUnits];
  int32_t bitrate;  // bit/s, 0 when unknown
  int32_t channels;
  int32_t sampleRate;  // Hz
  int32_t reserved;
  char16_t name[kTextUnits];
};

struct MediaInfoSubtitleBlock {  // 404 bytes
  int32_t streamId;
  char16_t format[kTextUnits];
  char16_t name[kTextUnits];
};

struct MediaInfoBlock {
  int32_t status;  // 1: the file was understood
  int32_t videoCount;
  int32_t audioCount;
  int32_t subtitleCount;
  int32_t durationSec;
  int32_t overallBitrate;  // bit/s
  int64_t rawDuration;     // milliseconds
  char16_t format[kTextUnits];
  MediaInfoVideoBlock* video[kMaxStreamsPerKind];
  MediaInfoAudioBlock* audio[kMaxStreamsPerKind];
  MediaInfoSubtitleBlock* subtitle[kMaxStreamsPerKind];
};

static_assert(sizeof(MediaInfoVideoBlock) == 240);
static_assert(offsetof(MediaInfoVideoBlock, codec) == 4);
static_assert(offsetof(MediaInfoVideoBlock, bitrate) == 204);
static_assert(offsetof(MediaInfoVideoBlock, width) == 212);
static_assert(offsetof(MediaInfoVideoBlock, height) == 216);
static_assert(offsetof(MediaInfoVideoBlock, rotation) == 220);
static_assert(sizeof(MediaInfoAudioBlock) == 420);
static_assert(offsetof(MediaInfoAudioBlock, codec) == 4);
static_assert(offsetof(MediaInfoAudioBlock, bitrate) == 204);
static_assert(offsetof(MediaInfoAudioBlock, sampleRate) == 212);
static_assert(offsetof(MediaInfoAudioBlock, name) == 220);
static_assert(sizeof(MediaInfoSubtitleBlock) == 404);
static_assert(offsetof(MediaInfoSubtitleBlock, format) == 4);
static_assert(offsetof(MediaInfoSubtitleBlock, name) == 204);
static_assert(offsetof(MediaInfoBlock, rawDuration) == 24);
static_assert(offsetof(MediaInfoBlock, format) == 32);
static_assert(offsetof(MediaInfoBlock, video) == 232);

// The caller's side of the exchange: a zeroed block with its own zeroed stream blocks, the
// block's pointers set to them. Not copyable: the block points into the object itself.
struct OwnedMediaInfoBlock {
  MediaInfoBlock block{};
  std::array<MediaInfoVideoBlock, kMaxStreamsPerKind> video{};
  std::array<MediaInfoAudioBlock, kMaxStreamsPerKind> audio{};
  std::array<MediaInfoSubtitleBlock, kMaxStreamsPerKind> subtitle{};

  OwnedMediaInfoBlock() {
    for (int i = 0; i < kMaxStreamsPerKind; ++i) {
      block.video[i] = &video[i];
      block.audio[i] = &audio[i];
      block.subtitle[i] = &subtitle[i];
    }
  }
  OwnedMediaInfoBlock(const OwnedMediaInfoBlock&) = delete;
  OwnedMediaInfoBlock& operator=(const OwnedMediaInfoBlock&) = delete;
};

// The library's file name in the program folder and its one export.
constexpr const char16_t* kLibraryName = u"KelpMediaInfo.so";
constexpr const char* kExportName = "GetFileDetailMediaInfo";

// GetFileDetailMediaInfo(path, block): path is a zero-terminated UTF-16 full path, block a
// zeroed block with its stream pointers set. Answers non-zero when the file was understood.
using GetFileDetailMediaInfoFn = int (*)(const char16_t* path, MediaInfoBlock* block);

}  // namespace kelp
