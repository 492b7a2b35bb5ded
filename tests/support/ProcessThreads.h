// The threads of this test process, and the check that every test executable ends with no
// thread but the one it started with.
//
// Why: the leak checker of sanitizer runs stops every thread of the process at exit and walks
// their stacks from a tracer. A thread that is still starting or ending then (a pool thread
// expiring, a decoder's frame thread, a graph's streaming thread whose join was skipped) can
// make that tracer fail, and the run fails after every test passed. So every executable joins
// what it started before it returns from main, and this check keeps it so.
//
// How: the count is read from /proc/self/task before the first test and again after the
// last; threads that are already ending get a bounded time to go, after which the check
// fails and names the threads that are left (their /proc comm names).
#pragma once

#include <chrono>
#include <string>

namespace orxtest {

// The number of threads of this process (/proc/self/task).
int ProcessThreadCount();
// The count to hold the end to: ProcessThreadCount() once runtime helper threads that start
// with the process's first thread exist.
int BaselineThreadCount();

// "name(tid) name(tid) ..." of every thread of this process, for failure messages.
std::string ProcessThreadNames();

// Waits until the process has at most `count` threads, up to `limit`; true when it has.
bool WaitForThreadCount(int count, std::chrono::milliseconds limit);

// How long the end-of-run check waits for threads that are already ending: their joins have
// returned or their last task is done, so a few scheduler slices suffice even on a loaded
// machine under a sanitizer; the bound only decides how soon a leftover thread fails the run.
inline constexpr std::chrono::milliseconds kThreadEndWait{20000};

// The end-of-run check for executables with a main of their own: true when the process is
// back to `startCount` threads; otherwise prints the leftover threads to stderr, with `who`.
bool ThreadsBackTo(int startCount, const char* who);

// Adds the end-of-run check to GoogleTest as a global environment: the count is taken in
// its SetUp (before the first test) and checked in its TearDown (after the last), where a
// leftover thread is a test failure. Call after InitGoogleTest, before RUN_ALL_TESTS.
void AddThreadCountCheck();

}  // namespace orxtest
