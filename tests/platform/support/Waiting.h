// Waits of the platform tests that end on a time-out instead of hanging: polling a
// condition, and waiting for one event code of a filter graph.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/dshow/ControlInterfaces.h"

// Polls `condition` until it holds or `timeout` passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Waits at most `ms` in all for an event with `code` from `events`, freeing and skipping
// the others; false on the time-out. `*param1` receives the event's first parameter.
inline bool WaitForGraphEvent(IMediaEventEx* events, LONG code, LONG_PTR* param1, LONG ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    LONG got = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&got, &p1, &p2, LONG(left.count())) != S_OK) return false;
    events->FreeEventParams(got, p1, p2);
    if (got == code) {
      if (param1) *param1 = p1;
      return true;
    }
  }
}
