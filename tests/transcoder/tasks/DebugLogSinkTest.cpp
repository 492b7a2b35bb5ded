// The debug log's diagnostics sink: lines appended to the program folder's "DebugLog.txt"
// after what is there, whole lines from many threads, a log deleted meanwhile created
// again, the severity limit, and the channel off once the sink is gone.
#include "transcoder/tasks/DebugLogSink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"
#include "transcoder/tasks/TaskLog.h"

namespace {

// Splits the log at newlines. The newline that ends the last line adds no empty entry, so tests
// can compare the size of the result with the number of messages written.
std::vector<std::string> LinesOf(const TempFolder& folder) {
  const std::vector<uint8_t> bytes = folder.Read("DebugLog.txt");
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Three messages are sent but only the first may reach the file: the second is under the sink's
// default limit, and the third comes after the inner block has destroyed the sink. With the
// earlier line that makes two.
TEST(DebugLogSinkTest, AppendsLinesAfterWhatIsThere) {
  TempFolder folder;
  folder.Write("DebugLog.txt", std::string("earlier run\n"));
  {
    DebugLogSink sink(folder.Wide());
    EXPECT_EQ(folder.Wide("DebugLog.txt"), sink.Path());
    Diag(DiagSeverity::Error, "graph: filter \"%s\" failed Pause: %s", "视频编码", "E_FAIL (0x80004005)");
    Diag(DiagSeverity::Debug, "below the limit");
  }
  Diag(DiagSeverity::Error, "after the sink is gone");
  const std::vector<std::string> lines = LinesOf(folder);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("earlier run", lines[0]);
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] error: graph: )"
                                                    R"(filter "视频编码" failed Pause: E_FAIL \(0x80004005\))")))
      << lines[1];
}

TEST(DebugLogSinkTest, ManyThreadsAndALogDeletedMeanwhile) {
  TempFolder folder;
  DebugLogSink sink(folder.Wide(), DiagSeverity::Debug);
  Diag(DiagSeverity::Info, "before the trim");
  // One byte over the limit is enough to make the trim act while the sink is still in use.
  folder.Write("DebugLog.txt", std::vector<uint8_t>(kDebugLogLimitBytes + 1, 'x'));
  ASSERT_TRUE(TrimDebugLog(folder.Wide()));
  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) Diag(DiagSeverity::Debug, "thread %d line %d end", t, i);
    });
  // All writers must have finished before the file is read, or the count could fall short of 4 *
  // 200 = 800.
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> lines = LinesOf(folder);
  ASSERT_EQ(size_t(kThreads * kLines), lines.size());
  // The pattern must match a whole line, so two messages mixed together fail. The order between
  // threads is left open, and the thread number is matched as a single digit.
  for (const std::string& line : lines)
    ASSERT_TRUE(std::regex_match(line, std::regex(R"(.* \[\d+\] debug: thread \d line \d+ end)"))) << line;
}

}  // namespace
