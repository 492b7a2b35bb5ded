// PreviewRing: how a worker's encoder pictures reach the window's "预览" without slowing the
// task down.
//
// In a run of several tasks at once each task runs in a worker process, and the preview
// bridge of its graph (PreviewBridge) is in that process too. When the window opens
// "预览" on such a task, it sends "preview on" over the worker's socket (WorkerProtocol.h).
// The worker links a picture source of its own to the sink its graph already feeds the
// preview bridge from (the encoder's preview pin; the bridge's display graph stays
// stopped), creates a small ring of picture slots in a memfd, and passes the fd with its
// answer (SCM_RIGHTS). The source scales at most ten pictures a second down to at most
// 640 x 360 RGB32 (the pixel format the window's video surface takes as it is) and
// publishes each into the next slot; every other picture is dropped at the cost of a
// clock read. The window maps the ring read-only and, on a 100 ms timer, shows the newest
// complete slot. "preview off" (window closed, another task selected) unlinks the source.
// Nothing ever waits for the other side: the writer never blocks (a slot being read is
// simply overwritten, and the reader notices), and the reader skips a tick when the
// newest slot is being rewritten.
//
// Ownership. Worker side: the ring writer (PreviewRingWriter) creates the memfd, maps it
// and owns the mapping; the picture source owns the writer, and the graph's sink holds the
// source by reference count, so a picture being published while "preview off" unlinks the
// source still has its mapping. The fd is the worker's only until it has been sent; it is
// closed right after. Window side: the channel owns a received fd until the worker
// transcoder takes it, which hands it to the caller of StartPreview; PreviewRingReader::Map
// takes it, maps it and closes it at once, so the window holds a mapping and no fd. The
// memory goes when both mappings are gone: a worker that dies leaves the window a valid
// mapping of the last pictures, released when the preview closes.
//
// Layout (all integers little-endian, naturally aligned, shared atomics lock-free and
// address-free):
//   header  magic, version, slot count, slot bytes, published (pictures published so far)
//   slots   each a slot header (seq, width, height) then slot bytes of B,G,R,X pixels
//           (rows width x 4 bytes apart), at 64-byte aligned offsets
// The writer publishes picture k into slot k % count; the newest is slot
// (published - 1) % count. Each slot is a sequence lock: seq is odd while the writer fills
// the slot and advances by two per picture; a reader copies the slot between two reads of
// seq and keeps the copy only when both reads are the same even number, so a torn picture
// is never shown. Every byte of a slot is read and written through atomics (relaxed,
// ordered by the fences of the sequence lock), so the copy is race-free by the language's
// rules, not only in practice.
//
// Sizes. 640 x 360 is a thumbnail-sized look at the encode (the window scales it to its
// client area) and 0.9 MB per picture; ten pictures a second is enough to see that the
// task moves and what it encodes, and keeps the worker's cost to a few scales a second.
// Three slots: the writer reaches the slot a reader copies only two pictures (200 ms)
// after that slot was published, far more than the copy takes, so a reader on a busy UI
// thread still nearly always gets a whole picture; the ring is under 3 MB.
//
// The reader does not trust the writer: the memfd must be sealed against shrinking (a
// shrunk file would make reads of the mapping fault), the header must describe a ring that
// fits the file and the limits above, and a slot's size must fit its room, or nothing is
// shown.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace preview_ring {
inline constexpr uint32_t kMaxWidth = 640;
inline constexpr uint32_t kMaxHeight = 360;
inline constexpr uint32_t kSlotCount = 3;
inline constexpr uint32_t kSlotBytes = kMaxWidth * kMaxHeight * 4;
// A picture of width x height fitted into kMaxWidth x kMaxHeight, aspect kept, never
// enlarged, both sides even and at least 2.
void FitSize(int width, int height, int& fittedWidth, int& fittedHeight);
}  // namespace preview_ring

class PreviewRingWriter {
 public:
  // A new ring in a sealed memfd; null when it cannot be made (the reason in diagnostics).
  static std::unique_ptr<PreviewRingWriter> Create();
  ~PreviewRingWriter();
  PreviewRingWriter(const PreviewRingWriter&) = delete;
  PreviewRingWriter& operator=(const PreviewRingWriter&) = delete;

  // The memfd, still owned by the writer; -1 after ReleaseFd.
  int Fd() const { return fd_; }
  // Closes the fd (once sent); the mapping stays.
  void ReleaseFd();
  // Copies a B,G,R,X picture (rows stride bytes apart) into the next slot and publishes it.
  // Never waits. False when the picture does not fit a slot.
  bool Publish(const uint8_t* pixels, int width, int height, int stride);

 private:
  PreviewRingWriter(int fd, void* mapping, size_t size) : fd_(fd), mapping_(mapping), size_(size) {}
  int fd_;
  void* mapping_;
  size_t size_;
};

class PreviewRingReader {
 public:
  // Maps the ring of fd, which it takes and closes in every case; null when it is not a
  // sealed ring of the expected layout.
  static std::unique_ptr<PreviewRingReader> Map(int fd);
  ~PreviewRingReader();
  PreviewRingReader(const PreviewRingReader&) = delete;
  PreviewRingReader& operator=(const PreviewRingReader&) = delete;

  // The newest complete picture, when one was published since the last one answered:
  // its pixels (rows width x 4 bytes apart) into pixels, true. False when there is none new
  // or the newest is being rewritten (try again on the next tick).
  bool ReadNewest(std::vector<uint8_t>& pixels, int& width, int& height);
  // Pictures published so far.
  uint64_t Published() const;

 private:
  PreviewRingReader(const void* mapping, size_t size) : mapping_(mapping), size_(size) {}
  const void* mapping_;
  size_t size_;
  uint64_t shown_ = 0;  // the number (1, 2, ...) of the last picture answered
};
