#include "components/decoder/DecoderThreads.h"

#include <algorithm>
#include <cmath>

int DecoderThreads(int share, int64_t sourcePixels, int64_t encodedPixels) {
  share = std::max(share, 1);
  if (sourcePixels <= 0 || encodedPixels <= 0) return share;
  const double wanted = std::ceil(share * (double(sourcePixels) / double(encodedPixels)) / kEncoderToDecoderCost);
  return int(std::clamp(wanted, 1.0, double(share)));
}
