/*
 * Carries SIGINT and SIGTERM out of the handler to a callback on the event loop, through a
 * non-blocking pipe. The constructor readies the pipe, the shared state and the notifier before it
 * installs the handlers. The destructor restores the old handlers first, so the pipe closes only
 * after they are back.
 */
#include "tools/orx-transcode/InterruptSignal.h"

#include "transcoder/workers/EmergencyCleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace {

constexpr int kInterruptedStatus = 130;

std::atomic<int> writeEnd{-1};
std::atomic<bool> pending{false};

extern "C" void OnSignal(int) {
  // The exchange returns the old value: the first signal finds false and goes on to the write.
  // Nothing here resets it after the callback, so a second signal ends the process however late it
  // comes.
  if (pending.exchange(true)) {  // asked twice: do not wait any longer, but leave nothing behind
    RunEmergencyCleanup();
    _exit(kInterruptedStatus);
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(writeEnd.load(), &byte, 1);
}

}  // namespace

InterruptSignal::InterruptSignal(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the signal pipe");
  writeEnd = pipe_[1];
  pending = false;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char byte;
    // Empties the pipe so the notifier does not fire again for old bytes; the non-blocking read
    // ends the loop once nothing is left.
    while (read(pipe_[0], &byte, 1) == 1) {
    }
    onInterrupt_();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

InterruptSignal::~InterruptSignal() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
  notifier_.reset();
  writeEnd = -1;
  close(pipe_[0]);
  close(pipe_[1]);
}
