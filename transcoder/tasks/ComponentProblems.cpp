/*
 * Builds the start-up problem text from the registration results and copies it into the task log,
 * which is opened only when there is text.
 */
#include "transcoder/tasks/ComponentProblems.h"

#include "transcoder/tasks/TaskLog.h"

#include <algorithm>

std::u16string ReportComponentProblems(bool noneRegistered, const std::vector<RegistrationEntry>& results,
                                       const std::u16string& logPath) {
  const std::u16string text = ComponentProblemText(noneRegistered, FailedRequiredFiles(results));
  if (text.empty()) return text;
  TaskLog log = OpenTaskLog(logPath);
  size_t start = 0;
  while (start <= text.size()) {
    // After the last line feed find gives npos, which min turns into the text's end; start then
    // becomes size + 1 and ends the loop.
    const size_t end = std::min(text.find(u'\n', start), text.size());
    WriteLogLine(log, text.substr(start, end - start));
    start = end + 1;
  }
  CloseTaskLog(log);
  return text;
}
