#include "transcoder/workers/WorkerChannel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

bool WorkerChannel::WriteLine(const std::string& text) {
  const std::string line = text + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

WorkerChannel::ReadResult WorkerChannel::ReadLine(std::string& line, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (const size_t end = input_.find('\n'); end != std::string::npos) {
      line = input_.substr(0, end);
      input_.erase(0, end + 1);
      return ReadResult::Line;
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return ReadResult::TimedOut;
      wait = int(left);
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return ReadResult::TimedOut;
    // Requests carry a task record (a few kilobytes in hexadecimal); 64 KiB reads take a
    // whole one at once.
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadResult::Closed;
    input_.append(buffer, size_t(n));
  }
}
