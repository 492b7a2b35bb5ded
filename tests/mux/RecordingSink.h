#pragma once
// RecordingSink: a byte sink for the writer and the engine that records every write (offset,
// length, bytes) and keeps the file image the writes produce. It is both a CORXByteStream
// (for CMuxWriter) and a CMuxNotify (for the engine, whose writer thread calls it), and
// lets a test wait, with a time-out, for the end of a run.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "mux/CMux.h"
#include "mux/CORXByteStream.h"

struct RecordedWrite {
  uint64_t offset;
  int32_t length;
  std::vector<uint8_t> bytes;
};

class RecordingSink : public CORXByteStream, public CMuxNotify {
 public:
  int64_t Reserved0() override { return 0; }
  int32_t Reserved1(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int32_t WriteAt(uint64_t offset, int32_t length, const uint8_t* data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.push_back({offset, length, std::vector<uint8_t>(data, data + length)});
    if (image_.size() < offset + uint64_t(length)) image_.resize(offset + uint64_t(length));
    if (length > 0) std::memcpy(image_.data() + offset, data, size_t(length));
    changed_.notify_all();
    return answer_;
  }
  int32_t OnMuxWrite(uint64_t offset, int32_t length, const uint8_t* data) override {
    return WriteAt(offset, length, data);
  }
  int32_t OnMuxEnd() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++ends_;
    changed_.notify_all();
    return 0;
  }

  // Forgets every write and end (for a new run).
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.clear();
    image_.clear();
    ends_ = 0;
  }

  // What WriteAt answers (the writer must ignore it).
  void SetAnswer(int32_t answer) { answer_ = answer; }

  bool WaitForEnds(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ends_ >= count; });
  }
  // Waits until at least `count` writes were recorded.
  bool WaitForWrites(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return writes_.size() >= count; });
  }

  std::vector<uint8_t> Image() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return image_;
  }
  std::vector<RecordedWrite> Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  int Ends() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ends_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedWrite> writes_;
  std::vector<uint8_t> image_;
  int ends_ = 0;
  int32_t answer_ = 0;
};
