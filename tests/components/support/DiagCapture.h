// DiagCapture: records the lines of the process-wide diagnostics channel while it lives, so
// that a test can check that a failure was reported and named what failed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/Diagnostics.h"

namespace componenttest {

class DiagCapture {
 public:
  explicit DiagCapture(DiagSeverity maxSeverity = DiagSeverity::Warning) {
    SetDiagnosticsSink(&DiagCapture::Sink, this, maxSeverity);
  }
  ~DiagCapture() { SetDiagnosticsSink(nullptr, nullptr); }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> lines;
    for (const auto& entry : all_) lines.push_back(entry.second);
    return lines;
  }
  // True when an error line contains every one of `parts`.
  bool HasError(const std::vector<std::string>& parts) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& [severity, line] : all_) {
      if (severity != DiagSeverity::Error) continue;
      bool all = true;
      for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

 private:
  static void Sink(void* context, DiagSeverity severity, const char* line) {
    auto* self = static_cast<DiagCapture*>(context);
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->all_.push_back({severity, line});
  }

  std::mutex mutex_;
  std::vector<std::pair<DiagSeverity, std::string>> all_;
};

}  // namespace componenttest
