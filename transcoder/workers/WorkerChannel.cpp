/*
 * Moves newline-ended text, sometimes with a descriptor, over a stream socket that keeps no
 * message borders. WriteLine loops until the whole line is sent; ReadLine gathers bytes in input_
 * until a line break turns up and queues arriving descriptors in passed_. A descriptor travels
 * with its line's first byte, so it is already queued when ReadLine returns that line, and TakeFd
 * can follow at once.
 */
#include "transcoder/workers/WorkerChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

WorkerChannel::~WorkerChannel() {
  for (const int fd : passed_) close(fd);
}

bool WorkerChannel::WriteLine(const std::string& text, int passFd) {
  const std::string line = text + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    iovec data{const_cast<char*>(line.data() + sent), line.size() - sent};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // After a partial send the loop goes round again; attaching the control data twice would pass
    // a second duplicate. An interrupted send took nothing, so sent is still 0 and the retry
    // carries it.
    if (passFd >= 0 && sent == 0) {  // with the first byte of the line
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
    }
    const ssize_t n = sendmsg(fd_, &message, MSG_NOSIGNAL);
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
    // The buffer comes before the clock and the socket: one read may bring "a\nb\n", and the next
    // call then returns b without waiting.
    if (const size_t end = input_.find('\n'); end != std::string::npos) {
      line = input_.substr(0, end);
      input_.erase(0, end + 1);
      return ReadResult::Line;
    }
    int wait = -1;
    // Worked out anew each round, so interruptions and partial lines cannot stretch the wait. A
    // partial line stays in input_ for the next call.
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
    iovec data{buffer, sizeof buffer};
    // Room for a few descriptors: one is ever sent per line, and any more are closed below.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd_, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); n > 0 && header; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      // Payload length over descriptor size: 8 bytes after the header are two 4-byte descriptors.
      const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
        passed_.push_back(fd);
      }
    }
    // End of file or an error; an unfinished line in input_ is not handed out.
    if (n <= 0) return ReadResult::Closed;
    input_.append(buffer, size_t(n));
  }
}

int WorkerChannel::TakeFd() {
  if (passed_.empty()) return -1;
  const int fd = passed_.front();
  passed_.pop_front();
  return fd;
}
