// The diagnostics channel: off until a sink is installed, lines with time, thread and
// severity, the severity limit, many threads at once, and HRESULTs in words.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/dshow/VfwErrors.h"
#include "platform/kernel/Diagnostics.h"
#include "platform/kernel/Thread.h"
#include "tests/support/DiagRecorder.h"

namespace {

// The inner braces set the lifetime of the recorder: its constructor installs the sink and its
// destructor takes it away, so the check after the closing brace sees the channel off again.
TEST(DiagnosticsTest, OffWithoutSinkAndAfterRemoval) {
  EXPECT_FALSE(DiagEnabled(DiagSeverity::Error));
  Diag(DiagSeverity::Error, "nobody hears %d", 1);  // no sink: nothing happens
  {
    DiagRecorder recorder;
    EXPECT_TRUE(DiagEnabled(DiagSeverity::Debug));
    Diag(DiagSeverity::Error, "heard");
    EXPECT_EQ(1u, recorder.Lines().size());
  }
  EXPECT_FALSE(DiagEnabled(DiagSeverity::Error));
}

// The whole line must match, so nothing may stand before the date or after the text. The number in
// brackets is captured and compared with the id of the calling thread.
TEST(DiagnosticsTest, LineCarriesTimeThreadSeverityAndText) {
  DiagRecorder recorder;
  Diag(DiagSeverity::Warning, "filter \"%s\": %s", "Mux", "Receive failed");
  ASSERT_EQ(1u, recorder.Lines().size());
  const DiagRecorder::Line line = recorder.Lines()[0];
  EXPECT_EQ(DiagSeverity::Warning, line.severity);
  const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+)\] warning: filter "Mux": Receive failed)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line.text, m, shape)) << line.text;
  EXPECT_EQ(std::to_string(GetCurrentThreadId()), m[1].str());
}

// The limit lets through its own severity and the more severe ones: with Warning set, Error and
// Warning pass while Info and Debug leave no line.
TEST(DiagnosticsTest, SeverityLimitAndLongTextCut) {
  DiagRecorder recorder(DiagSeverity::Warning);
  EXPECT_TRUE(DiagEnabled(DiagSeverity::Error));
  EXPECT_TRUE(DiagEnabled(DiagSeverity::Warning));
  EXPECT_FALSE(DiagEnabled(DiagSeverity::Info));
  Diag(DiagSeverity::Info, "dropped");
  Diag(DiagSeverity::Debug, "dropped");
  Diag(DiagSeverity::Error, "%s", std::string(10000, 'x').c_str());
  ASSERT_EQ(1u, recorder.Lines().size());
  const std::string text = recorder.Lines()[0].text;
  // The 10000 characters are cut, not rejected: between 2001 and 2199 remain, counted with the
  // time, thread and severity in front.
  EXPECT_LT(text.size(), 2200u);
  EXPECT_GT(text.size(), 2000u);
}

// Lines from many threads arrive whole, each with its own thread's id.
TEST(DiagnosticsTest, ManyThreadsAtOnce) {
  DiagRecorder recorder;
  constexpr int kThreads = 6, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) Diag(DiagSeverity::Info, "thread %d line %d end", t, i);
    });
  // All writers are joined before the lines are read, so the count of 6 * 300 = 1800 is final.
  for (std::thread& t : threads) t.join();
  const std::vector<DiagRecorder::Line> lines = recorder.Lines();
  ASSERT_EQ(size_t(kThreads * kLines), lines.size());
  // A set folds the 300 equal ids of a thread into one entry, so the 1800 lines must leave six.
  std::set<std::string> ids;
  const std::regex shape(R"(.* \[(\d+)\] info: thread \d+ line \d+ end)");
  for (const DiagRecorder::Line& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line.text, m, shape)) << line.text;
    ids.insert(m[1].str());
  }
  EXPECT_EQ(size_t(kThreads), ids.size());
}

// A code without a name falls back to its number. For 0x80070002 the upper half marks a wrapped
// system error, so the low 16 bits are shown as well, here 2; 0x80040FFF has no such mark and
// stays bare.
TEST(DiagnosticsTest, HResultsInWords) {
  const struct {
    long hr;
    const char* text;
  } cases[] = {
      {S_OK, "S_OK (0x00000000)"},
      {E_FAIL, "E_FAIL (0x80004005)"},
      {VFW_E_NOT_CONNECTED, "VFW_E_NOT_CONNECTED (0x80040209)"},
      {VFW_E_TYPE_NOT_ACCEPTED, "VFW_E_TYPE_NOT_ACCEPTED (0x8004022A)"},
      // Numbers two layers name keep the lower layer's name, whichever registered first.
      {VFW_E_INVALIDSUBTYPE, "SELFREG_E_CLASS (0x80040201)"},
      {DMO_E_NOTACCEPTING, "VFW_E_ALREADY_CONNECTED (0x80040204)"},
      {long(0x80070002), "0x80070002 (system error 2)"},
      {long(0x80040FFF), "0x80040FFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, HResultText(c.hr));
}

// A layer's own codes join the names; a number already named keeps its first name.
TEST(DiagnosticsTest, LayersRegisterTheirCodeNames) {
  // Static storage keeps the table valid after the test returns, whether or not the registry holds
  // on to it.
  static const DiagCodeName kNames[] = {
      {long(0x80041234), "ORX_E_TEST_ONLY"},
      {long(E_FAIL), "ORX_E_SECOND_NAME"},
  };
  // This has to run before the registration, as it shows the number is still unnamed.
  EXPECT_EQ("0x80041234", HResultText(long(0x80041234)));
  RegisterDiagCodeNames(kNames, std::size(kNames));
  EXPECT_EQ("ORX_E_TEST_ONLY (0x80041234)", HResultText(long(0x80041234)));
  EXPECT_EQ("E_FAIL (0x80004005)", HResultText(E_FAIL));
}

}  // namespace
