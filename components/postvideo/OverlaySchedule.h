// OverlaySchedule: when the logo or the declaration is shown.
//
//   - `always`: on every picture;
//   - otherwise `times` showings of `seconds` each. With a movie length L the showings are
//     spread evenly: showing k (0 .. times - 1) starts at k * L / times. Without a length
//     they start every 2 * seconds from the beginning. A showing never runs into the next
//     one's start (seconds longer than the spacing are cut to it);
//   - times or seconds of 0 or less: never.
// Times are media times of the pictures (100 ns).
#pragma once

#include <cstdint>

struct OverlaySchedule {
  int times = 0;
  int seconds = 0;
  bool always = true;

  // Whether a picture at `time` shows the overlay; *showingStart (optional) gets the start
  // of the showing it falls in (0 when always).
  bool Visible(int64_t time, int64_t movieLength, int64_t* showingStart = nullptr) const;
};
