// A scripted transcoder for scheduler tests: each test sets what Prepare, Run, Stop and
// the polls answer, and reads back what the scheduler asked. Like the engine's transcoders
// it writes the temporary output when prepared (its claim) and deletes it in a successful
// Stop or, uncommitted, when destroyed.
#pragma once

#include "transcoder/tasks/PartialOutput.h"
#include "transcoder/tasks/TaskTranscoder.h"

#include "platform/kernel/WString.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FakeScript {
  bool prepareOk = true;
  bool runOk = true;
  bool stopOk = true;
  bool twoPass = false;          // also leaves the pass file beside the output
  bool leavesOnDestroy = false;  // its encoder closes late: a pass file appears at destruction
  std::u16string prepareError;
};

class FakeTranscoder;

// The factory side: the scripts of the next transcoders, and every one made.
class FakeEngine {
 public:
  TranscoderFactory Factory();

  FakeScript script;                    // for the transcoders made from now on
  int created = 0;                      // transcoders made
  int live = 0;                         // transcoders not yet destroyed
  int maxLive = 0;                      // most transcoders alive at once
  int runs = 0;                         // Run calls of all of them
  std::vector<std::u16string> sources;  // srcPath of each one made, in order
  FakeTranscoder* last = nullptr;       // the latest one while it lives
  std::function<void()> onCreate;       // called after each creation
};

class FakeTranscoder : public TaskTranscoder {
 public:
  FakeTranscoder(FakeEngine& engine, const DSTranscodeConfig& task) : engine_(engine), task_(task) {
    script_ = engine.script;
    engine_.maxLive = std::max(engine_.maxLive, ++engine_.live);
    engine_.last = this;
  }
  ~FakeTranscoder() override {
    if (script_.leavesOnDestroy) Touch(task_.dstPath + u".h264tmp.mbtree.temp");
    if (active_ && reportState != 5) std::remove(WideToUtf8(TemporaryOutputPath(task_.dstPath)).c_str());
    --engine_.live;
    if (engine_.last == this) engine_.last = nullptr;
  }

  bool IsActive() override { return active_; }
  bool Prepare() override {
    if (!script_.prepareOk) {
      task_.errorText = script_.prepareError;
      return false;
    }
    Touch(TemporaryOutputPath(task_.dstPath));
    if (script_.twoPass) Touch(task_.dstPath + u".h264tmp");
    active_ = true;
    return true;
  }
  bool Run() override {
    ++engine_.runs;
    task_.state = script_.runOk ? 3 : 6;
    return script_.runOk;
  }
  bool Stop() override {
    ++stopCalls;
    if (!script_.stopOk) return false;
    std::remove(WideToUtf8(TemporaryOutputPath(task_.dstPath)).c_str());
    DeletePassFileLeftovers(task_.dstPath);
    return true;
  }
  bool Pause() override {
    ++pauseCalls;
    return true;
  }
  bool GetStatus(int32_t& state, int32_t& percent) override {
    state = reportState;
    percent = reportPercent;
    if (reportState == 6) task_.errorText = reportError;
    return true;
  }
  bool IsStalled() override {
    if (stalled) {
      task_.state = 6;
      task_.errorText = reportError;
    }
    return stalled;
  }
  const DSTranscodeConfig& Task() const override { return task_; }
  std::u16string ClaimedOutput() const override { return active_ ? task_.dstPath : std::u16string(); }
  bool GetProgress(TranscodeProgress& progress) override {
    progress = this->progress;
    return true;
  }

  // What the polls answer.
  int32_t reportState = 3;
  int32_t reportPercent = 0;
  std::u16string reportError;
  bool stalled = false;
  TranscodeProgress progress;
  // What was asked.
  int stopCalls = 0, pauseCalls = 0;
  // The transcoder's copy of the task (a test may rename its output).
  DSTranscodeConfig& Copy() { return task_; }

 private:
  static void Touch(const std::u16string& path) { std::ofstream(WideToUtf8(path)) << "partial"; }

  FakeEngine& engine_;
  DSTranscodeConfig task_;
  FakeScript script_;
  bool active_ = false;
};

inline TranscoderFactory FakeEngine::Factory() {
  return [this](const DSTranscodeConfig& task) -> std::unique_ptr<TaskTranscoder> {
    auto made = std::make_unique<FakeTranscoder>(*this, task);
    ++created;
    sources.push_back(task.srcPath);
    if (onCreate) onCreate();
    return made;
  };
}
