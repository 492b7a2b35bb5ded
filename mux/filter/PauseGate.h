// PauseGate: holds the mux filter's producers while the graph is paused.
//
// A graph that ends in a renderer stops moving when paused, because the renderer holds the
// sample it was given until the graph runs. A remux graph (splitter, mux, file writer) has
// no such filter: without a gate it would run to its end while "paused". So the mux filter
// passes every input sample through this gate: closed while paused, producers wait in
// Pass; open while running and from the moment a stop or an abort begins, so nothing waits
// there when the graph must end. A flush of a pin lets that pin's producer through (it is
// refused downstream of the gate), until the flush ends.
//
// Lock: `lock_` protects the flags; it is taken alone, never while calling out. `open_` is
// written under the lock and also read without it, by Pass while the gate is open.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

class PauseGate {
 public:
  static constexpr int kPins = 2;

  void Close() {
    Set([this] { open_ = false; });
  }
  void Open() {
    Set([this] { open_ = true; });
  }
  void BeginFlush(int pin) {
    Set([&] { flushing_[size_t(pin)] = true; });
  }
  void EndFlush(int pin) {
    Set([&] { flushing_[size_t(pin)] = false; });
  }
  // Returns at once while open or while the pin is flushing; otherwise waits for either.
  // While open it takes no lock: both producers pass here for every sample.
  void Pass(int pin) {
    if (open_.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return open_ || flushing_[size_t(pin)]; });
  }

 private:
  template <typename Change>
  void Set(Change change) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      change();
    }
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<bool> open_{true};
  std::array<bool, kPins> flushing_{};
};
