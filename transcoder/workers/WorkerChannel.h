// WorkerChannel: one end of the socket between a scheduler's process and a worker, read and written
// in whole lines. Writes never raise SIGPIPE (a peer that is gone is an error like any
// other); reads wait at most a given time. A line may carry a file descriptor (SCM_RIGHTS):
// the worker's preview ring comes that way.
//
// Ownership: the socket is the caller's. A descriptor received with a line is the channel's
// until TakeFd hands it out; the channel closes the ones nobody took when it goes.
#pragma once

#include <deque>
#include <string>

class WorkerChannel {
 public:
  explicit WorkerChannel(int fd) : fd_(fd) {}
  ~WorkerChannel();
  WorkerChannel(const WorkerChannel&) = delete;
  WorkerChannel& operator=(const WorkerChannel&) = delete;

  // Sends text and a line break, with a duplicate of passFd when it is not -1 (passFd
  // stays the caller's); false when the peer is gone.
  bool WriteLine(const std::string& text, int passFd = -1);
  enum class ReadResult { Line, Closed, TimedOut };
  // The next line without its break. timeoutMs < 0 waits for ever.
  ReadResult ReadLine(std::string& line, int timeoutMs);
  // The oldest descriptor received and not taken yet, now the caller's; -1 when none.
  int TakeFd();

  int Fd() const { return fd_; }

 private:
  int fd_;                  // not owned
  std::string input_;       // bytes read beyond the last line returned
  std::deque<int> passed_;  // owned: received descriptors not taken yet
};
