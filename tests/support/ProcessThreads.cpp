/*
 * Counts and names the process's threads by listing /proc/self/task, where Linux keeps one
 * directory per thread. A baseline is taken before the tests; after them WaitForThreadCount polls
 * until the count is back to it or the time limit passes. The GoogleTest environment and
 * ThreadsBackTo share that wait and differ only in how they report leftovers.
 */
#include "tests/support/ProcessThreads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orxtest {

namespace {

const char kTasks[] = "/proc/self/task";

class ThreadCountCheck : public ::testing::Environment {
 public:
  void SetUp() override { start_ = BaselineThreadCount(); }
  void TearDown() override {
    if (!WaitForThreadCount(start_, kThreadEndWait))
      ADD_FAILURE() << "threads still running after the last test: " << ProcessThreadCount() << " of "
                    << "them where the run started with " << start_ << ": " << ProcessThreadNames()
                    << " (join or stop what the tests started before they end)";
  }

 private:
  int start_ = 0;
};

}  // namespace

int BaselineThreadCount() {
  // ThreadSanitizer starts helper threads of its own when the process creates its first
  // thread; one thread made and joined here puts them into the count the end is held to.
  std::thread([] {}).join();
  return ProcessThreadCount();
}

int ProcessThreadCount() {
  int count = 0;
  std::error_code error;
  // The error_code overloads keep a failed listing from throwing; the loop then ends with what was
  // counted so far, 0 if the folder could not be opened.
  for (std::filesystem::directory_iterator it(kTasks, error), end; !error && it != end; it.increment(error)) ++count;
  return count;
}

std::string ProcessThreadNames() {
  std::string names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(kTasks, error), end; !error && it != end; it.increment(error)) {
    std::string name;
    // A thread can end between the listing and this read; its name then stays empty and the entry
    // is just "(tid)".
    std::ifstream(it->path() / "comm") >> name;
    if (!names.empty()) names += ' ';
    names += name + "(" + it->path().filename().string() + ")";
  }
  return names;
}

bool WaitForThreadCount(int count, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Fewer threads than `count` also pass. The count is read before the clock, so even a limit of 0
  // gets one check.
  while (ProcessThreadCount() > count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool ThreadsBackTo(int startCount, const char* who) {
  if (WaitForThreadCount(startCount, kThreadEndWait)) return true;
  std::fprintf(stderr, "%s: threads still running at the end: %d where it started with %d: %s\n", who,
               ProcessThreadCount(), startCount, ProcessThreadNames().c_str());
  return false;
}

// GoogleTest takes ownership of the environment and deletes it, so it must come from new and not
// be deleted here.
void AddThreadCountCheck() { ::testing::AddGlobalTestEnvironment(new ThreadCountCheck); }

}  // namespace orxtest
