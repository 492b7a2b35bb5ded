// WorkerChannel: one end of the socket between a scheduler's process and a worker, read and written
// in whole lines. Writes never raise SIGPIPE (a peer that is gone is an error like any
// other); reads wait at most a given time.
#pragma once

#include <string>

class WorkerChannel {
 public:
  explicit WorkerChannel(int fd) : fd_(fd) {}

  // Sends text and a line break; false when the peer is gone.
  bool WriteLine(const std::string& text);
  enum class ReadResult { Line, Closed, TimedOut };
  // The next line without its break. timeoutMs < 0 waits for ever.
  ReadResult ReadLine(std::string& line, int timeoutMs);

  int Fd() const { return fd_; }

 private:
  int fd_;             // not owned
  std::string input_;  // bytes read beyond the last line returned
};
