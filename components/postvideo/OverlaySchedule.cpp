/*
 * Finds the showing a media time falls in by dividing it by the spacing between starts, then tests
 * how far into that showing it lies.
 */
#include "components/postvideo/OverlaySchedule.h"

#include <algorithm>

namespace {
constexpr int64_t kUnitsPerSecond = 10'000'000;  // media time is in 100 ns
}

bool OverlaySchedule::Visible(int64_t time, int64_t movieLength, int64_t* showingStart) const {
  if (showingStart) *showingStart = 0;
  if (always) return true;
  if (times <= 0 || seconds <= 0 || time < 0) return false;
  const int64_t duration = int64_t(seconds) * kUnitsPerSecond;  // at most 2^31 s: no overflow
  // Spacing between showing starts.
  const int64_t spacing = movieLength > 0 ? std::max<int64_t>(movieLength / times, 1) : 2 * duration;
  const int64_t k = time / spacing;
  // The division can leave a rest after the last showing: length 10 and 3 times give spacing 3, so
  // time 9 yields k = 3.
  if (k >= times) return false;
  const int64_t start = k * spacing;
  if (time - start >= std::min(duration, spacing)) return false;
  if (showingStart) *showingStart = start;
  return true;
}
