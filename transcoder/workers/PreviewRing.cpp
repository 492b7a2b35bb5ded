/*
 * Passes pictures from one process to another through shared memory, with neither side waiting.
 * Create makes and seals the memory, and Map checks it on the other side before anything is read.
 * Publish marks a slot's seq odd, fills the slot, makes seq even again and only then raises the
 * published count. ReadNewest goes the opposite way: count, seq, pixels, then seq once more to
 * learn whether the copy is whole. The order of these atomic steps is what keeps torn pictures
 * out, so it must stay matched on both sides.
 */
#include "transcoder/workers/PreviewRing.h"

#include "platform/kernel/Diagnostics.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t kMagic = 0x5650524F;  // "ORPV"
constexpr uint32_t kVersion = 1;
// The header and every slot header take one cache line, so slot pixels start aligned.
constexpr size_t kHeaderBytes = 64;
constexpr size_t kSlotHeaderBytes = 64;

// Offsets in the header (32-bit words, then the 64-bit published count) and in a slot header.
enum HeaderWord : size_t { Magic = 0, Version = 4, SlotCount = 8, SlotBytes = 12, PublishedCount = 16 };
enum SlotWord : size_t { Seq = 0, Width = 4, Height = 8 };

// With three slots of 640 * 360 * 4 = 921600 bytes this is 64 + 3 * 921664 = 2765056 bytes.
size_t RingBytes(size_t slots, size_t slotBytes) { return kHeaderBytes + slots * (kSlotHeaderBytes + slotBytes); }

template <class T>
std::atomic_ref<T> At(const void* base, size_t offset) {
  // The const_cast is needed because atomic_ref takes a non-const object here. The reader's
  // mapping is PROT_READ, so only loads may be made through it; offset must be aligned for T.
  return std::atomic_ref<T>(*reinterpret_cast<T*>(static_cast<uint8_t*>(const_cast<void*>(base)) + offset));
}

// Slot 1 starts at 64 + 921664 = 921728, a multiple of 64 like every slot start.
size_t SlotOffset(uint64_t slot, size_t slotBytes) { return kHeaderBytes + slot * (kSlotHeaderBytes + slotBytes); }

}  // namespace

namespace preview_ring {
void FitSize(int width, int height, int& fittedWidth, int& fittedHeight) {
  width = std::max(width, 2);
  height = std::max(height, 2);
  // The tighter side decides: 853 x 480 gives min(1.0, 0.7503, 0.75) = 0.75, so 639.75 x 360,
  // which the rounding below makes 638 x 360. The 1.0 prevents enlarging.
  const double scale = std::min({1.0, double(kMaxWidth) / width, double(kMaxHeight) / height});
  fittedWidth = std::max(2, int(width * scale) & ~1);
  fittedHeight = std::max(2, int(height * scale) & ~1);
}
}  // namespace preview_ring

std::unique_ptr<PreviewRingWriter> PreviewRingWriter::Create() {
  using namespace preview_ring;
  const size_t size = RingBytes(kSlotCount, kSlotBytes);
  // Without MFD_ALLOW_SEALING the F_ADD_SEALS below would fail.
  const int fd = memfd_create("orx-preview", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    Diag(DiagSeverity::Warning, "preview ring: memfd_create: %s", std::strerror(errno));
    return nullptr;
  }
  void* mapping = MAP_FAILED;
  // The size must be set first, since the shrink and grow seals freeze it. F_SEAL_SEAL then stops
  // further seals from being added.
  if (ftruncate(fd, off_t(size)) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
      (mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
    Diag(DiagSeverity::Warning, "preview ring: making a ring of %zu bytes: %s", size, std::strerror(errno));
    close(fd);
    return nullptr;
  }
  // A new memfd reads as zeros: every slot is empty (seq 0) and nothing is published.
  At<uint32_t>(mapping, Magic).store(kMagic, std::memory_order_relaxed);
  At<uint32_t>(mapping, Version).store(kVersion, std::memory_order_relaxed);
  At<uint32_t>(mapping, SlotCount).store(kSlotCount, std::memory_order_relaxed);
  At<uint32_t>(mapping, SlotBytes).store(kSlotBytes, std::memory_order_relaxed);
  return std::unique_ptr<PreviewRingWriter>(new PreviewRingWriter(fd, mapping, size));
}

PreviewRingWriter::~PreviewRingWriter() {
  munmap(mapping_, size_);
  ReleaseFd();
}

void PreviewRingWriter::ReleaseFd() {
  // The destructor calls this too; the -1 keeps a descriptor that was already released from being
  // closed twice.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PreviewRingWriter::Publish(const uint8_t* pixels, int width, int height, int stride) {
  using namespace preview_ring;
  // An odd width would leave half a 64-bit word at the end of each row. The stride may be larger
  // than the row but not smaller.
  if (width <= 0 || height <= 0 || width % 2 || uint32_t(width) > kMaxWidth || uint32_t(height) > kMaxHeight ||
      stride < width * 4)
    return false;
  // Only this writer changes published and the seqs: relaxed reads of its own stores.
  const uint64_t published = At<uint64_t>(mapping_, PublishedCount).load(std::memory_order_relaxed);
  // Counts 0, 1, 2, 3 go to slots 0, 1, 2, 0, so the slot overwritten is the one holding the
  // oldest picture.
  const size_t slot = SlotOffset(published % kSlotCount, kSlotBytes);
  std::atomic_ref<uint32_t> seq = At<uint32_t>(mapping_, slot + Seq);
  const uint32_t before = seq.load(std::memory_order_relaxed);
  seq.store(before + 1, std::memory_order_relaxed);  // odd: being filled
  // Orders the odd seq before the stores below: a reader that picked up any new pixel then sees at
  // its second look that seq has changed.
  std::atomic_thread_fence(std::memory_order_release);
  At<uint32_t>(mapping_, slot + Width).store(uint32_t(width), std::memory_order_relaxed);
  At<uint32_t>(mapping_, slot + Height).store(uint32_t(height), std::memory_order_relaxed);
  const size_t rowWords = size_t(width) * 4 / 8;  // width is even: whole words
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = pixels + size_t(row) * size_t(stride);
    // Rows are packed in the slot without the source's stride padding, as the reader expects.
    const size_t out = slot + kSlotHeaderBytes + size_t(row) * rowWords * 8;
    for (size_t w = 0; w < rowWords; ++w) {
      uint64_t word;
      // memcpy, because the source rows need not be aligned to 8 bytes.
      std::memcpy(&word, in + w * 8, 8);
      At<uint64_t>(mapping_, out + w * 8).store(word, std::memory_order_relaxed);
    }
  }
  // Release, so a reader that loads this even value also sees the size and all pixels stored
  // before it.
  seq.store(before + 2, std::memory_order_release);
  // Raised last: a reader that sees the new count finds the slot already complete.
  At<uint64_t>(mapping_, PublishedCount).store(published + 1, std::memory_order_release);
  return true;
}

std::unique_ptr<PreviewRingReader> PreviewRingReader::Map(int fd) {
  using namespace preview_ring;
  if (fd < 0) return nullptr;
  struct stat info {};
  // Fails with -1 for a descriptor that does not support seals, which the test below rejects.
  const int seals = fcntl(fd, F_GET_SEALS);
  const size_t expected = RingBytes(kSlotCount, kSlotBytes);
  void* mapping = MAP_FAILED;
  if (seals >= 0 && (seals & F_SEAL_SHRINK) && fstat(fd, &info) == 0 && size_t(info.st_size) >= expected)
    mapping = mmap(nullptr, expected, PROT_READ, MAP_SHARED, fd, 0);
  // A mapping stays valid after its descriptor is closed, so this one line serves success and
  // failure alike.
  close(fd);
  if (mapping == MAP_FAILED) {
    Diag(DiagSeverity::Warning, "preview ring: the worker's ring is no sealed ring of %zu bytes", expected);
    return nullptr;
  }
  // From here on offsets are computed from this side's constants, not from header values, which
  // the writer could still change after the check.
  if (At<uint32_t>(mapping, Magic).load(std::memory_order_relaxed) != kMagic ||
      At<uint32_t>(mapping, Version).load(std::memory_order_relaxed) != kVersion ||
      At<uint32_t>(mapping, SlotCount).load(std::memory_order_relaxed) != kSlotCount ||
      At<uint32_t>(mapping, SlotBytes).load(std::memory_order_relaxed) != kSlotBytes) {
    Diag(DiagSeverity::Warning, "preview ring: the worker's ring has another layout");
    munmap(mapping, expected);
    return nullptr;
  }
  return std::unique_ptr<PreviewRingReader>(new PreviewRingReader(mapping, expected));
}

PreviewRingReader::~PreviewRingReader() { munmap(const_cast<void*>(mapping_), size_); }

uint64_t PreviewRingReader::Published() const {
  return At<uint64_t>(mapping_, PublishedCount).load(std::memory_order_acquire);
}

bool PreviewRingReader::ReadNewest(std::vector<uint8_t>& pixels, int& width, int& height) {
  using namespace preview_ring;
  const uint64_t published = Published();
  if (published == 0 || published == shown_) return false;
  const uint64_t index = (published - 1) % kSlotCount;
  const size_t slot = SlotOffset(index, kSlotBytes);
  std::atomic_ref<uint32_t> seq = At<uint32_t>(mapping_, slot + Seq);
  const uint32_t before = seq.load(std::memory_order_acquire);
  // Zero means the slot was never filled, odd that it is being filled now.
  if (before == 0 || before % 2) return false;
  // The slot's own picture, not the one `published` named: the writer may have filled the
  // slot again since. Picture n goes into slot (n - 1) % kSlotCount and every picture
  // raises its slot's seq by 2, so the seq tells which picture the slot holds.
  const uint64_t number = uint64_t(before / 2 - 1) * kSlotCount + index + 1;
  // For example seq 4 in slot 1 gives (2 - 1) * 3 + 1 + 1 = 5, the second picture of that slot.
  // The number can run ahead of the count read above, so shown_ is compared with it again here.
  if (number <= shown_) return false;
  const uint32_t w = At<uint32_t>(mapping_, slot + Width).load(std::memory_order_relaxed);
  const uint32_t h = At<uint32_t>(mapping_, slot + Height).load(std::memory_order_relaxed);
  // Checked before use; a torn read of the size is caught by seq below.
  if (w == 0 || h == 0 || w % 2 || w > kMaxWidth || h > kMaxHeight) return false;
  // The limits checked above keep this within the slot: at most 640 * 360 * 4 / 8 = 115200 words.
  const size_t words = size_t(w) * h * 4 / 8;
  pixels.resize(words * 8);
  for (size_t i = 0; i < words; ++i) {
    const uint64_t word = At<uint64_t>(mapping_, slot + kSlotHeaderBytes + i * 8).load(std::memory_order_relaxed);
    std::memcpy(pixels.data() + i * 8, &word, 8);
  }
  // Keeps the second load of seq from being ordered before the pixel loads, which would let a
  // change during the copy go unseen.
  std::atomic_thread_fence(std::memory_order_acquire);
  // pixels already holds the mixed copy at this point, while width, height and shown_ are
  // untouched; callers may use pixels only after true.
  if (seq.load(std::memory_order_relaxed) != before) return false;  // rewritten meanwhile
  width = int(w);
  height = int(h);
  shown_ = number;
  return true;
}
