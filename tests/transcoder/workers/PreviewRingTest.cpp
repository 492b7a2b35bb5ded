// The preview ring between a worker and the window (PreviewRing.h) and the passing of its
// memfd over the worker's socket (WorkerChannel): a reader racing a writer that never waits
// sees only whole pictures; a ring that is not what the reader expects is refused; a passed
// descriptor arrives with its line and none is leaked.
#include "transcoder/workers/PreviewRing.h"
#include "transcoder/workers/WorkerChannel.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int OpenFds() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

// A picture whose every pixel holds its number (and its size follows the number), so that
// a mix of two pictures shows.
std::vector<uint32_t> Picture(uint32_t number, int& width, int& height) {
  width = 2 * (1 + number % 320);
  height = 1 + number % 360;
  return std::vector<uint32_t>(size_t(width) * height, number);
}

TEST(PreviewRingTest, ReaderRacingTheWriterSeesOnlyWholePictures) {
  std::unique_ptr<PreviewRingWriter> writer = PreviewRingWriter::Create();
  ASSERT_TRUE(writer);
  std::unique_ptr<PreviewRingReader> reader = PreviewRingReader::Map(dup(writer->Fd()));
  ASSERT_TRUE(reader);
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
  EXPECT_FALSE(reader->ReadNewest(pixels, w, h));  // nothing published yet

  // The writer publishes as fast as it can, never waiting; the reader copies as often.
  constexpr uint32_t kPictures = 3000;
  std::atomic<bool> done{false};
  std::thread writing([&] {
    for (uint32_t n = 1; n <= kPictures; ++n) {
      int pw = 0, ph = 0;
      const std::vector<uint32_t> picture = Picture(n, pw, ph);
      ASSERT_TRUE(writer->Publish(reinterpret_cast<const uint8_t*>(picture.data()), pw, ph, pw * 4));
    }
    done = true;
  });
  int whole = 0;
  uint32_t last = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (!reader->ReadNewest(pixels, w, h)) continue;
    uint32_t first = 0;
    std::memcpy(&first, pixels.data(), 4);
    int ew = 0, eh = 0;
    Picture(first, ew, eh);
    ASSERT_EQ(w, ew) << "picture " << first;
    ASSERT_EQ(h, eh) << "picture " << first;
    ASSERT_EQ(pixels.size(), size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      uint32_t value;
      std::memcpy(&value, pixels.data() + i, 4);
      ASSERT_EQ(value, first) << "a torn picture at byte " << i;
    }
    EXPECT_GT(first, last);  // never an older picture than one shown
    last = first;
    ++whole;
  }
  writing.join();
  ASSERT_TRUE(done);
  EXPECT_GT(whole, 0);
  // The last picture stays readable once, then there is nothing new.
  ASSERT_TRUE(reader->ReadNewest(pixels, w, h) || last == kPictures);
  EXPECT_EQ(reader->Published(), kPictures);
  EXPECT_FALSE(reader->ReadNewest(pixels, w, h));
}

TEST(PreviewRingTest, PicturesBeyondASlotAreRefused) {
  std::unique_ptr<PreviewRingWriter> writer = PreviewRingWriter::Create();
  ASSERT_TRUE(writer);
  std::vector<uint8_t> big(size_t(642) * 362 * 4);
  EXPECT_FALSE(writer->Publish(big.data(), 642, 360, 642 * 4));
  EXPECT_FALSE(writer->Publish(big.data(), 640, 362, 640 * 4));
  EXPECT_FALSE(writer->Publish(big.data(), 3, 2, 12));  // rows of whole words only
  EXPECT_TRUE(writer->Publish(big.data(), 640, 360, 642 * 4));
  // The fitted sizes: aspect kept, never enlarged, even.
  int w = 0, h = 0;
  preview_ring::FitSize(1920, 1080, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  preview_ring::FitSize(640, 480, w, h);
  EXPECT_EQ(w, 480);
  EXPECT_EQ(h, 360);
  preview_ring::FitSize(321, 241, w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

// What the window must not map: a file that could shrink under it, one too small, or one
// with another layout. The descriptor is closed in every case.
TEST(PreviewRingTest, TheReaderRefusesAnythingButASealedRing) {
  const int before = OpenFds();
  const size_t size = 64 + 3 * (64 + size_t(preview_ring::kSlotBytes));
  struct Case {
    const char* what;
    size_t size;
    bool seal;
    uint32_t magic;
  };
  const Case cases[] = {
      {"unsealed", size, false, 0x5650524F},
      {"too small", 4096, true, 0x5650524F},
      {"another layout", size, true, 0x12345678},
  };
  for (const Case& c : cases) {
    const int fd = memfd_create("test-ring", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(c.size)), 0);
    const uint32_t header[4] = {c.magic, 1, preview_ring::kSlotCount, preview_ring::kSlotBytes};
    ASSERT_EQ(pwrite(fd, header, sizeof header, 0), ssize_t(sizeof header));
    if (c.seal) {
      ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
    }
    EXPECT_FALSE(PreviewRingReader::Map(fd)) << c.what;
  }
  EXPECT_FALSE(PreviewRingReader::Map(-1));
  EXPECT_EQ(OpenFds(), before);
}

// The ring's descriptor travels with its line; the writer's and the reader's own copies
// are closed, and a descriptor nobody took is closed with the channel.
TEST(PreviewRingTest, TheDescriptorTravelsWithItsLineAndNoneLeaks) {
  const int before = OpenFds();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  {
    WorkerChannel worker(pair[0]), parent(pair[1]);
    std::unique_ptr<PreviewRingWriter> writer = PreviewRingWriter::Create();
    ASSERT_TRUE(writer);
    ASSERT_TRUE(worker.WriteLine("before"));
    ASSERT_TRUE(worker.WriteLine("ok 1", writer->Fd()));
    writer->ReleaseFd();
    ASSERT_TRUE(worker.WriteLine("untaken", writer->Fd()));  // -1: nothing passed
    std::string line;
    ASSERT_EQ(parent.ReadLine(line, 5000), WorkerChannel::ReadResult::Line);
    EXPECT_EQ(line, "before");
    ASSERT_EQ(parent.ReadLine(line, 5000), WorkerChannel::ReadResult::Line);
    EXPECT_EQ(line, "ok 1");
    const int fd = parent.TakeFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(parent.TakeFd(), -1);
    std::unique_ptr<PreviewRingReader> reader = PreviewRingReader::Map(fd);
    ASSERT_TRUE(reader);
    const std::vector<uint32_t> picture(4 * 2, 0xFF0000FF);
    ASSERT_TRUE(writer->Publish(reinterpret_cast<const uint8_t*>(picture.data()), 4, 2, 16));
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(reader->ReadNewest(pixels, w, h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(parent.ReadLine(line, 5000), WorkerChannel::ReadResult::Line);
    EXPECT_EQ(line, "untaken");
    // A descriptor sent and never taken.
    const int extra = memfd_create("extra", MFD_CLOEXEC);
    ASSERT_TRUE(worker.WriteLine("more", extra));
    close(extra);
    ASSERT_EQ(parent.ReadLine(line, 5000), WorkerChannel::ReadResult::Line);
  }
  close(pair[0]);
  close(pair[1]);
  EXPECT_EQ(OpenFds(), before);
}

}  // namespace
