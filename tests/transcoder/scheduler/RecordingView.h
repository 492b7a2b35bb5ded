// A SchedulerView that records every call as one line ("Button 暂停", "Progress 40", ...)
// with the time it came, so tests can check what was shown, in which order and when.
#pragma once

#include "transcoder/tasks/SchedulerView.h"

#include "platform/kernel/WString.h"

#include <QElapsedTimer>

#include <algorithm>
#include <string>
#include <vector>

class RecordingView : public SchedulerView {
 public:
  RecordingView() { clock_.start(); }

  void RefreshRow(const DSTranscodeConfig& task) override { Add("Refresh " + WideToUtf8(task.srcPath)); }
  void SetRowStatus(const DSTranscodeConfig& task, const std::u16string& text) override {
    Add("Status " + WideToUtf8(text));
  }
  void ShowProgress(const DSTranscodeConfig& task, int32_t percent) override {
    Add("Progress " + std::to_string(percent));
  }
  void EnableRow(const DSTranscodeConfig& task, bool enabled) override {
    Add(std::string("Enable ") + (enabled ? "1" : "0"));
  }
  void UpdateTotals() override { Add("Totals"); }
  void SetStartButtonText(const std::u16string& text) override { Add("Button " + WideToUtf8(text)); }
  void PreviewOn(TaskTranscoder&) override { Add("PreviewOn"); }
  void PreviewOff() override { Add("PreviewOff"); }
  void SaveTaskList() override { Add("Save"); }
  void ShutdownCheck() override { Add("Shutdown"); }

  bool Has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  // Milliseconds since the view was made at which call first came, or -1.
  long long TimeOf(const std::string& call) const {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i] == call) return times[i];
    return -1;
  }

  std::vector<std::string> calls;
  std::vector<long long> times;

 private:
  void Add(const std::string& call) {
    calls.push_back(call);
    times.push_back(clock_.elapsed());
  }
  QElapsedTimer clock_;
};
