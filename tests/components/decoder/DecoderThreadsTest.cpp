#include "components/decoder/DecoderThreads.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t k720p = 1280 * 720;
constexpr int64_t k1080p = 1920 * 1080;
constexpr int64_t k486p = 864 * 486;
constexpr int64_t k2160p = 3840 * 2160;

// The cases measured on 8 CPUs (DecoderThreads.h), their two-CPU counterparts, and the
// bounds: never fewer than one, never more than the share, the whole share when a size is
// not known.
TEST(DecoderThreads, FollowsTheSourceOverTheEncodedPictureWithinTheShare) {
  struct Case {
    int share;
    int64_t source, encoded;
    int threads;
  };
  const Case cases[] = {
      {8, k720p, k720p, 1},  {8, k1080p, k720p, 3}, {8, k1080p, k486p, 5}, {8, k2160p, k720p, 8},
      {2, k720p, k720p, 1},  {2, k1080p, k720p, 1}, {2, k1080p, k486p, 2}, {16, k2160p, k486p, 16},
      {1, k2160p, k486p, 1}, {8, 0, k720p, 8},      {8, k1080p, 0, 8},     {0, k1080p, k720p, 1},
      {8, k720p, k2160p, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecoderThreads(c.share, c.source, c.encoded), c.threads)
        << c.share << " CPUs, " << c.source << " -> " << c.encoded << " pixels";
}

}  // namespace
