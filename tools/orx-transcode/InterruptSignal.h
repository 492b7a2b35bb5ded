// InterruptSignal: SIGINT and SIGTERM delivered to the event loop's thread.
//
// The signal handler only writes one byte into a pipe (all it may do safely); a
// QSocketNotifier on the pipe's other end calls the callback on the thread that runs the
// event loop, where the scheduler lives. A second signal ends the process at once with
// status 130 (the first one is already stopping it), after the emergency clean-up has
// killed the running workers and deleted the partial outputs (EmergencyCleanup.h). One instance at a time; the previous
// handlers are restored when it goes away.
#pragma once

#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>

class InterruptSignal {
 public:
  explicit InterruptSignal(std::function<void()> onInterrupt);
  ~InterruptSignal();
  InterruptSignal(const InterruptSignal&) = delete;
  InterruptSignal& operator=(const InterruptSignal&) = delete;

 private:
  std::function<void()> onInterrupt_;
  int pipe_[2] = {-1, -1};  // [0] read by the notifier, [1] written by the handler
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};
