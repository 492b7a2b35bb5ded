// The scheduler with a scripted transcoder: which tasks it runs and in what order, what each
// poll does to the task, the row and the log, pausing, resuming and stopping, the failure
// paths (with their leftovers), and the timer periods measured on a running event loop.
#include "transcoder/tasks/TaskScheduler.h"

#include "transcoder/tasks/TaskLog.h"

#include "tests/support/TempFolder.h"
#include "tests/transcoder/scheduler/FakeTranscoder.h"
#include "tests/transcoder/scheduler/RecordingView.h"

#include "platform/kernel/Files.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "task_scheduler_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs the event loop until done() holds or timeoutMs pass; answers done().
template <typename Done>
bool RunUntil(Done done, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

bool Exists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class TaskSchedulerTest : public ::testing::Test {
 public:
  TaskSchedulerTest() {
    App();
    scheduler_ = std::make_unique<TaskScheduler>(tasks_, &view_, engine_.Factory(), [this](DSTranscodeConfig& task) {
      ++probes_;
      task.state = probeOk_ ? TaskWaiting : TaskFailed;
      if (!probeOk_) task.errorText = u"不支持源文件格式";
      return probeOk_;
    });
    scheduler_->SetLogPath(folder_.Wide("ORXLOG.txt"));
  }

  // Appends a task for source name in state; its output goes into the test folder.
  DSTranscodeConfig& Add(const std::string& name, int32_t state, int32_t losslessMode = LosslessImpossible) {
    auto task = std::make_unique<DSTranscodeConfig>();
    task->srcPath = u"/src/" + Utf8ToWide(name);
    task->dstPath = folder_.Wide(name + ".orx");
    task->state = state;
    task->losslessMode = losslessMode;
    return *tasks_.Append(std::move(task));
  }

  std::u16string Log() const {
    const std::vector<uint8_t> bytes = folder_.Read("ORXLOG.txt");
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return text;
  }
  bool LogHas(const std::u16string& part) const { return Log().find(part) != std::u16string::npos; }

  TempFolder folder_;
  TaskList tasks_;
  RecordingView view_;
  FakeEngine engine_;
  bool probeOk_ = true;
  int probes_ = 0;
  std::unique_ptr<TaskScheduler> scheduler_;
};

TEST_F(TaskSchedulerTest, StartWithNoWaitingTaskStopsAndRunsTheShutdownCheck) {
  Add("done", TaskDone);
  Add("failed", TaskFailed);
  scheduler_->StartCommand();
  EXPECT_EQ(kStartDelayMs, scheduler_->TimerInterval(NextTimer));
  ASSERT_TRUE(RunUntil([&] { return view_.Has("Shutdown"); }));
  EXPECT_EQ(0, engine_.created);
  EXPECT_EQ(RunStopped, scheduler_->RunState());
  EXPECT_EQ(-1, scheduler_->TimerInterval(NextTimer));
  // The list is saved before the search; the totals follow it.
  const std::vector<std::string> expected = {"Save", "Shutdown", "Totals"};
  EXPECT_EQ(expected, view_.calls);
  EXPECT_GE(view_.TimeOf("Save"), kStartDelayMs - 20);
}

TEST_F(TaskSchedulerTest, RunsOnlyNewAndWaitingTasksInListOrder) {
  Add("done", TaskDone);
  Add("first", TaskWaiting);
  Add("failed", TaskFailed);
  Add("configuring", TaskConfiguring);
  DSTranscodeConfig& fresh = Add("second", TaskNew);

  scheduler_->StartNext();
  ASSERT_EQ(1, engine_.created);
  EXPECT_EQ(u"/src/first", engine_.sources[0]);
  engine_.last->reportState = TaskDone;
  scheduler_->OnPollTimer();
  scheduler_->OnNextTimer();
  ASSERT_EQ(2, engine_.created);
  EXPECT_EQ(u"/src/second", engine_.sources[1]);
  EXPECT_EQ(1, probes_);                // the new task was probed before it got its transcoder
  EXPECT_EQ(TaskWaiting, fresh.state);  // until the first poll
  engine_.last->reportState = TaskDone;
  scheduler_->OnPollTimer();
  scheduler_->OnNextTimer();
  EXPECT_EQ(2, engine_.created);  // done, failed and configuring tasks are never started
  EXPECT_EQ(TaskDone, tasks_[0].state);
  EXPECT_EQ(TaskFailed, tasks_[2].state);
  EXPECT_EQ(TaskConfiguring, tasks_[3].state);
}

// A task whose dialog is open is neither waiting nor done: the run waits for the dialog
// instead of ending and counting down to shutdown under the user's edit.
TEST_F(TaskSchedulerTest, AnOpenTaskDialogHoldsTheEndOfTheRun) {
  Add("done", TaskDone);
  DSTranscodeConfig& edited = Add("edited", TaskConfiguring);
  scheduler_->StartCommand();
  EXPECT_FALSE(RunUntil([&] { return view_.Has("Shutdown"); }, 4 * kStartDelayMs));
  EXPECT_EQ(0, engine_.created);
  EXPECT_EQ(kStartDelayMs, scheduler_->TimerInterval(NextTimer));  // still looking

  edited.state = TaskWaiting;  // the dialog closed
  ASSERT_TRUE(RunUntil([&] { return engine_.created == 1; }));
  EXPECT_EQ(u"/src/edited", engine_.sources[0]);
  EXPECT_FALSE(view_.Has("Shutdown"));
  engine_.last->reportState = TaskDone;
  scheduler_->OnPollTimer();
  ASSERT_TRUE(RunUntil([&] { return view_.Has("Shutdown"); }));
  EXPECT_EQ(RunStopped, scheduler_->RunState());
}

TEST_F(TaskSchedulerTest, ARunningTaskIsPolledUntilDone) {
  DSTranscodeConfig& task = Add("film", TaskWaiting);
  engine_.script.leavesOnDestroy = true;
  scheduler_->StartNext();
  ASSERT_EQ(1, engine_.live);
  FakeTranscoder& fake = *engine_.last;
  EXPECT_EQ(1, engine_.runs);
  EXPECT_EQ(RunRunning, scheduler_->RunState());
  EXPECT_EQ(&task, scheduler_->CurrentTask());
  EXPECT_TRUE(IsTimeSet(task.startTime));
  EXPECT_EQ(kPollPeriodMs, scheduler_->TimerInterval(PollTimer));
  EXPECT_EQ(kStallPeriodMs, scheduler_->TimerInterval(StallTimer));
  const std::vector<std::string> started = {"Button 暂停", "PreviewOn", "Refresh /src/film", "Progress 0", "Enable 0"};
  EXPECT_EQ(started, view_.calls);
  EXPECT_TRUE(LogHas(u"\r\n源文件:/src/film\r\n"));
  EXPECT_FALSE(LogHas(u"转码结果"));

  fake.reportPercent = 40;
  scheduler_->OnPollTimer();
  EXPECT_EQ(TaskRunning, task.state);
  EXPECT_EQ("Progress 40", view_.calls.back());

  // The transcoder committed the output under another name: the task takes it.
  fake.Copy().dstPath = folder_.Wide("film(1).orx");
  fake.reportState = TaskDone;
  view_.calls.clear();
  scheduler_->OnPollTimer();
  EXPECT_EQ(TaskDone, task.state);
  EXPECT_TRUE(IsTimeSet(task.endTime));
  EXPECT_EQ(folder_.Wide("film(1).orx"), task.dstPath);
  EXPECT_FALSE(Exists(folder_.Wide("film.orx.h264tmp.mbtree.temp")));  // named after the planned output
  const std::vector<std::string> finished = {"Refresh /src/film", "Status 完成", "Totals", "PreviewOff", "Button 开始"};
  EXPECT_EQ(finished, view_.calls);
  EXPECT_TRUE(LogHas(u"\r\n转码结果:成功   " + TimeRangeText(task) + u"\r\n----------------------------------"));
  EXPECT_EQ(0, engine_.live);
  EXPECT_EQ(nullptr, scheduler_->CurrentTask());
  EXPECT_EQ(-1, scheduler_->TimerInterval(PollTimer));
  EXPECT_EQ(-1, scheduler_->TimerInterval(StallTimer));
  EXPECT_EQ(kNextAfterDoneMs, scheduler_->TimerInterval(NextTimer));
  EXPECT_EQ(RunRunning, scheduler_->RunState());  // the run goes on with the next task
}

TEST_F(TaskSchedulerTest, RemuxTasksGetNoPreview) {
  Add("clip.mp4", TaskWaiting, LosslessChosen);
  scheduler_->StartNext();
  ASSERT_EQ(1, engine_.live);
  EXPECT_FALSE(view_.Has("PreviewOn"));
  EXPECT_TRUE(LogHas(u"\r\n无损转码\r\n"));
}

// Every way a task can fail ends it in state 6 with its reason, logs the description and
// the failure block, removes what the transcoder left and goes on after 1000 ms.
TEST_F(TaskSchedulerTest, EveryFailureEndsTheTaskAndMovesOn) {
  struct Case {
    const char* name;
    std::function<void(TaskSchedulerTest&)> before;  // before StartNext
    std::function<void(FakeTranscoder&)> during;     // after a successful start
    std::u16string reason;
    int created;
  };
  const std::vector<Case> cases = {
      {"probe fails", [](TaskSchedulerTest& t) { t.probeOk_ = false; }, nullptr, u"不支持源文件格式", 0},
      {"prepare fails",
       [](TaskSchedulerTest& t) {
         t.engine_.script.prepareOk = false;
         t.engine_.script.prepareError = u"源文件读取错误";
       },
       nullptr, u"源文件读取错误", 1},
      {"a remux-only task switched to re-encoding",
       [](TaskSchedulerTest& t) {
         t.tasks_[0].state = TaskWaiting;  // probed for its remux, then the box was cleared
         t.tasks_[0].maxQualityLevel = -1;
         t.tasks_[0].losslessMode = LosslessPossible;
       },
       nullptr, u"源文件不够清晰", 0},
      {"prepare fails without a reason", [](TaskSchedulerTest& t) { t.engine_.script.prepareOk = false; }, nullptr,
       u"未知错误", 1},
      {"run fails", [](TaskSchedulerTest& t) { t.engine_.script.runOk = false; }, nullptr, u"未知错误", 1},
      {"poll reports failure", nullptr,
       [](FakeTranscoder& f) {
         f.reportState = TaskFailed;
         f.reportError = u"目标文件写入错误";
       },
       u"目标文件写入错误", 1},
      {"poll reports an aborted graph", nullptr, [](FakeTranscoder& f) { f.reportState = TaskWaiting; }, u"未知错误",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskSchedulerTest& t = *this;
    t.tasks_.Clear();
    t.engine_ = FakeEngine();
    t.engine_.script.twoPass = true;
    t.probeOk_ = true;
    t.view_.calls.clear();
    DSTranscodeConfig& task = t.Add("film", c.before ? TaskNew : TaskWaiting);
    DSTranscodeConfig& next = t.Add("next", TaskWaiting);
    if (c.before) c.before(t);
    std::filesystem::remove(t.folder_.Path() / "ORXLOG.txt");
    t.scheduler_->StartNext();
    if (c.during) {
      ASSERT_NE(nullptr, t.engine_.last);
      c.during(*t.engine_.last);
      t.scheduler_->OnPollTimer();
    }
    EXPECT_EQ(c.created, t.engine_.created);
    EXPECT_EQ(0, t.engine_.live);
    EXPECT_EQ(TaskFailed, task.state);
    EXPECT_EQ(c.reason, task.errorText);
    EXPECT_TRUE(IsTimeSet(task.endTime));
    EXPECT_TRUE(t.LogHas(u"\r\n源文件:/src/film\r\n"));
    EXPECT_TRUE(t.LogHas(u"\r\n转码结果:失败, " + c.reason + TimeRangeText(task) + u"\r\n"));
    EXPECT_FALSE(Exists(TemporaryOutputPath(task.dstPath)));
    EXPECT_FALSE(Exists(task.dstPath + u".h264tmp"));
    EXPECT_EQ(kNextAfterFailureMs, t.scheduler_->TimerInterval(NextTimer));
    EXPECT_EQ(-1, t.scheduler_->TimerInterval(PollTimer));
    EXPECT_EQ(-1, t.scheduler_->TimerInterval(StallTimer));
    EXPECT_EQ("Button 开始", t.view_.calls.at(t.view_.calls.size() - 3));
    t.engine_.script = FakeScript();
    t.probeOk_ = true;
    t.scheduler_->OnNextTimer();
    EXPECT_EQ(u"/src/next", t.engine_.sources.back());
    EXPECT_EQ(TaskWaiting, next.state);
    t.scheduler_->StopTask();
  }
}

TEST_F(TaskSchedulerTest, AStalledRunFails) {
  DSTranscodeConfig& task = Add("film", TaskWaiting);
  scheduler_->StartNext();
  ASSERT_NE(nullptr, engine_.last);
  scheduler_->OnStallTimer();
  EXPECT_EQ(TaskWaiting, task.state);
  engine_.last->stalled = true;
  engine_.last->reportError = u"目标文件写入错误";
  scheduler_->OnStallTimer();
  EXPECT_EQ(TaskFailed, task.state);
  EXPECT_EQ(u"目标文件写入错误", task.errorText);
  EXPECT_EQ(0, engine_.live);
  EXPECT_FALSE(Exists(TemporaryOutputPath(task.dstPath)));
}

TEST_F(TaskSchedulerTest, StoppedTaskReturnsToWaitingAndRunsAgain) {
  DSTranscodeConfig& task = Add("film", TaskWaiting);
  engine_.script.leavesOnDestroy = true;
  scheduler_->StartNext();
  scheduler_->OnPollTimer();
  ASSERT_EQ(TaskRunning, task.state);
  view_.calls.clear();
  scheduler_->StopTask();
  EXPECT_EQ(TaskWaiting, task.state);
  EXPECT_FALSE(IsTimeSet(task.startTime));
  EXPECT_FALSE(IsTimeSet(task.endTime));
  EXPECT_TRUE(LogHas(u"\r\n任务被中止  "));
  EXPECT_EQ(RunStopped, scheduler_->RunState());
  EXPECT_EQ(0, engine_.live);
  EXPECT_FALSE(Exists(TemporaryOutputPath(task.dstPath)));
  EXPECT_FALSE(Exists(task.dstPath + u".h264tmp.mbtree.temp"));
  const std::vector<std::string> stopped = {"PreviewOff", "Status ", "Button 开始", "Enable 1", "Refresh /src/film"};
  EXPECT_EQ(stopped, view_.calls);
  for (SchedulerTimer timer : {PollTimer, NextTimer, StallTimer}) EXPECT_EQ(-1, scheduler_->TimerInterval(timer));

  scheduler_->StartNext();
  EXPECT_EQ(2, engine_.created);
  EXPECT_EQ(&task, scheduler_->CurrentTask());
}

TEST_F(TaskSchedulerTest, PauseThenStopReturnsTheTaskToWaiting) {
  DSTranscodeConfig& task = Add("film", TaskWaiting);
  scheduler_->StartNext();
  FakeTranscoder& fake = *engine_.last;
  view_.calls.clear();
  scheduler_->StartCommand();  // running: pause
  EXPECT_EQ(1, fake.pauseCalls);
  EXPECT_EQ(TaskPaused, task.state);
  EXPECT_EQ(RunPaused, scheduler_->RunState());
  const std::vector<std::string> paused = {"Status 暂停", "Button 开始"};
  EXPECT_EQ(paused, view_.calls);
  EXPECT_EQ(-1, scheduler_->TimerInterval(StallTimer));
  EXPECT_EQ(kPollPeriodMs, scheduler_->TimerInterval(PollTimer));  // a paused run is still watched

  scheduler_->OnPollTimer();  // still running underneath: the task stays paused
  EXPECT_EQ(TaskPaused, task.state);

  scheduler_->StopTask();
  EXPECT_EQ(TaskWaiting, task.state);
  EXPECT_FALSE(IsTimeSet(task.startTime));
  EXPECT_FALSE(IsTimeSet(task.endTime));
  EXPECT_EQ(RunStopped, scheduler_->RunState());
  EXPECT_EQ(0, engine_.live);
}

TEST_F(TaskSchedulerTest, ResumeRunsThePausedTaskAgain) {
  DSTranscodeConfig& task = Add("film", TaskWaiting);
  scheduler_->StartNext();
  scheduler_->PauseTask();
  view_.calls.clear();
  scheduler_->StartCommand();  // paused: resume
  EXPECT_EQ(2, engine_.runs);
  EXPECT_EQ(TaskRunning, task.state);
  EXPECT_EQ(RunRunning, scheduler_->RunState());
  EXPECT_EQ(std::vector<std::string>{"Button 暂停"}, view_.calls);
  EXPECT_EQ(kPollPeriodMs, scheduler_->TimerInterval(PollTimer));
  EXPECT_EQ(kStallPeriodMs, scheduler_->TimerInterval(StallTimer));
}

// A remux graph is not held by Pause: its end while paused is noticed, and a resume never
// runs a finished graph again.
TEST_F(TaskSchedulerTest, ARunThatEndsWhilePausedIsFinishedNotResumed) {
  for (bool resumeBeforePoll : {false, true}) {
    SCOPED_TRACE(resumeBeforePoll ? "resumed before the poll" : "noticed by the poll");
    tasks_.Clear();
    engine_ = FakeEngine();
    DSTranscodeConfig& task = Add("clip.mp4", TaskWaiting, LosslessChosen);
    scheduler_->StartNext();
    FakeTranscoder* fake = engine_.last;
    scheduler_->PauseTask();
    fake->reportState = TaskDone;
    if (resumeBeforePoll)
      scheduler_->ResumeTask();
    else
      scheduler_->OnPollTimer();
    EXPECT_EQ(TaskDone, task.state);
    EXPECT_EQ(0, engine_.live);
    EXPECT_EQ(1, engine_.runs);  // the finished graph was not run again
    EXPECT_TRUE(LogHas(u"转码结果:成功"));
    EXPECT_EQ(kNextAfterDoneMs, scheduler_->TimerInterval(NextTimer));
    scheduler_->StopTask();
  }
}

TEST_F(TaskSchedulerTest, ResumeAfterTheRunFailedWhilePausedFailsTheTask) {
  DSTranscodeConfig& task = Add("film", TaskWaiting);
  scheduler_->StartNext();
  FakeTranscoder& fake = *engine_.last;
  scheduler_->PauseTask();
  fake.reportState = TaskFailed;
  fake.reportError = u"目标文件写入错误";
  scheduler_->ResumeTask();
  EXPECT_EQ(1, engine_.runs);
  EXPECT_EQ(TaskFailed, task.state);
  EXPECT_EQ(u"目标文件写入错误", task.errorText);
  EXPECT_EQ(0, engine_.live);
}

// A transcoder whose Stop fails is not left beside the next one.
TEST_F(TaskSchedulerTest, AFailedStopLeavesNoTranscoderBehind) {
  DSTranscodeConfig& task = Add("film", TaskWaiting);
  Add("other", TaskWaiting);
  engine_.script.stopOk = false;
  scheduler_->StartNext();
  scheduler_->StopTask();
  EXPECT_EQ(0, engine_.live);
  EXPECT_EQ(nullptr, scheduler_->CurrentTask());
  EXPECT_EQ(TaskWaiting, task.state);
  EXPECT_FALSE(Exists(TemporaryOutputPath(task.dstPath)));
  EXPECT_EQ(RunStopped, scheduler_->RunState());
  scheduler_->StartNext();
  EXPECT_EQ(2, engine_.created);
  EXPECT_EQ(1, engine_.maxLive);
}

// Going away stops the running task without touching the (detached) view.
TEST_F(TaskSchedulerTest, DestructionStopsARunningTask) {
  DSTranscodeConfig& task = Add("film", TaskWaiting);
  scheduler_->StartNext();
  scheduler_->PauseTask();
  view_.calls.clear();
  scheduler_.reset();
  EXPECT_TRUE(view_.calls.empty());
  EXPECT_EQ(TaskWaiting, task.state);
  EXPECT_FALSE(IsTimeSet(task.startTime));
  EXPECT_EQ(0, engine_.live);
  EXPECT_TRUE(LogHas(u"任务被中止"));
}

// The periods on a running event loop: the first task 200 ms after Start, the next one
// 1000 ms after a failure, the poll 1000 ms after a start, and 2000 ms after a finished
// task the search that finds nothing left.
TEST_F(TaskSchedulerTest, TimersRunAtTheirPeriods) {
  Add("broken", TaskWaiting);
  Add("film", TaskWaiting);
  QElapsedTimer clock;
  std::vector<long long> created;
  engine_.script.prepareOk = false;
  engine_.onCreate = [&] {
    created.push_back(clock.elapsed());
    engine_.script.prepareOk = true;
  };
  clock.start();
  scheduler_->StartCommand();
  ASSERT_TRUE(RunUntil([&] { return created.size() == 2; }));
  engine_.last->reportState = TaskDone;
  ASSERT_TRUE(RunUntil([&] { return engine_.live == 0; }));
  const long long done = clock.elapsed();
  ASSERT_TRUE(RunUntil([&] { return view_.Has("Shutdown"); }));
  const long long shutdown = clock.elapsed();

  EXPECT_GE(created[0], kStartDelayMs - 20);
  EXPECT_LT(created[0], kStartDelayMs + 600);
  EXPECT_GE(created[1] - created[0], kNextAfterFailureMs - 20);
  EXPECT_LT(created[1] - created[0], kNextAfterFailureMs + 600);
  EXPECT_GE(done - created[1], kPollPeriodMs - 20);
  EXPECT_LT(done - created[1], kPollPeriodMs + 600);
  EXPECT_GE(shutdown - done, kNextAfterDoneMs - 20);
  EXPECT_LT(shutdown - done, kNextAfterDoneMs + 600);
  EXPECT_EQ(TaskFailed, tasks_[0].state);
  EXPECT_EQ(TaskDone, tasks_[1].state);
  EXPECT_EQ(RunStopped, scheduler_->RunState());
}

}  // namespace
