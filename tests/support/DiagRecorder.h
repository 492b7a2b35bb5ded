// DiagRecorder: the tests' diagnostics sink. While it lives it is the process's sink and
// keeps every line it is given (from any thread); tests then look for the lines that name
// what failed. Only one recorder may live at a time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/Diagnostics.h"

class DiagRecorder {
 public:
  explicit DiagRecorder(DiagSeverity maxSeverity = DiagSeverity::Debug) {
    SetDiagnosticsSink(&DiagRecorder::Record, this, maxSeverity);
  }
  ~DiagRecorder() { SetDiagnosticsSink(nullptr, nullptr); }
  DiagRecorder(const DiagRecorder&) = delete;
  DiagRecorder& operator=(const DiagRecorder&) = delete;

  struct Line {
    DiagSeverity severity;
    std::string text;
  };

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

  // The lines that contain every one of `parts`.
  std::vector<std::string> Matching(const std::vector<std::string>& parts) const {
    std::vector<std::string> found;
    for (const Line& line : Lines()) {
      bool all = true;
      for (const std::string& part : parts) all = all && line.text.find(part) != std::string::npos;
      if (all) found.push_back(line.text);
    }
    return found;
  }

  // Every line, one per row, for failure messages.
  std::string Dump() const {
    std::string all;
    for (const Line& line : Lines()) all += line.text + "\n";
    return all;
  }

 private:
  static void Record(void* context, DiagSeverity severity, const char* line) {
    auto* self = static_cast<DiagRecorder*>(context);
    std::lock_guard<std::mutex> hold(self->lock_);
    self->lines_.push_back(Line{severity, line});
  }

  mutable std::mutex lock_;
  std::vector<Line> lines_;
};
