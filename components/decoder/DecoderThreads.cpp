/*
 * Scales the CPU share by source pixels over encoded pixels, divides by the cost constant and
 * rounds up: 8 CPUs, 1080p to 720p, give 2.25, so 3.
 */
#include "components/decoder/DecoderThreads.h"

#include <algorithm>
#include <cmath>

int DecoderThreads(int share, int64_t sourcePixels, int64_t encodedPixels) {
  share = std::max(share, 1);
  const int most = std::min(share, kMaxDecoderThreads);
  if (sourcePixels <= 0 || encodedPixels <= 0) return most;
  const double wanted = std::ceil(share * (double(sourcePixels) / double(encodedPixels)) / kEncoderToDecoderCost);
  return int(std::clamp(wanted, 1.0, double(most)));
}
