// The main window's test fixture, shared by the window's Qt tests: the hooks that record
// what the window asks and answer as a test says (so nothing blocks on a modal box or
// switches a machine off), and a window with its list, its scheduler and, for runs of
// several tasks at once, its scheduler group in a temporary program folder, torn down in
// the program's order (group, scheduler, list, window).
#pragma once

#include "transcoder/tasks/SchedulerGroup.h"
#include "transcoder/ui/CTranscoderDlg.h"
#include "transcoder/ui/XListCtrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace {

QString Utf(const char* text) { return QString::fromUtf8(text); }

// What the hooks were asked, and what they answer.
struct HookLog {
  bool answerYes = false;
  QStringList questions;  // "caption|text"
  QStringList messages;
  bool countdownEnds = true;
  int countdowns = 0;
  bool shutDownOk = true;
  int shutDowns = 0;
  int notifications = 0;
  int notifiedDone = -1, notifiedFailed = -1;
  QStringList openedFolders;
  bool openFolderOk = true;
  bool registrationFails = false;
  std::vector<RegistrationEntry> registrations;  // what the registration reports
  bool previewBridge = true;                     // what attaching a running re-encode finds
  bool sleepHeld = false;                        // the window's last word on the sleep inhibitor
  bool allEndedAtCountdown = false;              // no task was running or waiting when it started
};

WindowHooks TestHooks(HookLog& log) {
  WindowHooks hooks = DefaultWindowHooks();
  hooks.askYesNo = [&log](QWidget*, const QString& text, const QString& caption) {
    log.questions << caption + "|" + text;
    return log.answerYes;
  };
  hooks.message = [&log](QWidget*, const QString& text) { log.messages << text; };
  hooks.runCountdown = [&log](QWidget*) {
    ++log.countdowns;
    return log.countdownEnds;
  };
  hooks.shutDownComputer = [&log] {
    ++log.shutDowns;
    return log.shutDownOk;
  };
  hooks.notifyRunEnded = [&log](int done, int failed) {
    ++log.notifications;
    log.notifiedDone = done;
    log.notifiedFailed = failed;
  };
  hooks.openFolder = [&log](const QString& folder) {
    log.openedFolders << folder;
    return log.openFolderOk;
  };
  // Not the logind inhibitor: the bus connection would leave Qt's D-Bus thread running.
  hooks.holdSleep = [&log](bool hold) { log.sleepHeld = hold; };
  hooks.registerComponents = [&log](const std::u16string&, std::vector<RegistrationEntry>& results) {
    results = log.registrations;
    return log.registrationFails;
  };
  hooks.attachPreview = [&log](TaskTranscoder&) { return log.previewBridge; };
  hooks.probe = [](DSTranscodeConfig& task) {
    task.state = TaskWaiting;
    return true;
  };
  return hooks;
}

template <typename Done>
bool RunUntil(Done done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// One window with its list and scheduler (and a scheduler group when groupFactory is
// given) in a temporary program folder, torn down in the program's order.
struct Program {
  Program(HookLog& log, TranscoderFactory factory, TaskProber prober = nullptr,
          const std::function<void(WindowHooks&)>& adjust = {}, SchedulerGroup::FactoryForThreads groupFactory = {}) {
    QDir::setCurrent(folder.path());
    WindowHooks hooks = TestHooks(log);
    if (prober) hooks.probe = prober;
    hooks.runCountdown = [this, &log, count = hooks.runCountdown](QWidget* owner) {
      log.allEndedAtCountdown = true;
      for (size_t i = 0; i < tasks->size(); ++i) log.allEndedAtCountdown &= (*tasks)[i].state >= TaskDone;
      return count(owner);
    };
    if (adjust) adjust(hooks);
    if (!prober)
      prober = [](DSTranscodeConfig& task) {
        task.state = TaskWaiting;
        return true;
      };
    window = std::make_unique<CTranscoderDlg>(hooks);
    tasks = std::make_unique<TaskList>();
    scheduler = std::make_unique<TaskScheduler>(*tasks, window.get(), std::move(factory), prober);
    window->Attach(*tasks, *scheduler);
    if (groupFactory) {
      group = std::make_unique<SchedulerGroup>(*tasks, window.get(), std::move(groupFactory), prober);
      window->AttachGroup(*group);
    }
  }
  ~Program() {
    group.reset();
    scheduler.reset();
    tasks.reset();
    window.reset();
  }
  DSTranscodeConfig& Add(const QString& name, int32_t state = TaskWaiting, int32_t lossless = LosslessImpossible) {
    auto task = std::make_unique<DSTranscodeConfig>();
    task->srcPath = (folder.path() + "/" + name).toStdU16String();
    task->dstPath = (folder.path() + "/" + name + ".orx").toStdU16String();
    task->state = state;
    task->losslessMode = lossless;
    return *tasks->Append(std::move(task));
  }
  XListCtrl& List() { return window->List(); }
  QPushButton* Button(const char* id) { return window->findChild<QPushButton*>(id); }
  void Select(int row) {
    List().clearSelection();
    List().selectRow(row);
  }
  // Tasks the group runs now.
  int Running() const {
    int running = 0;
    if (group)
      for (const auto& s : group->Schedulers()) running += s->CurrentTask() != nullptr;
    return running;
  }
  bool RowShowsPercent(int row) { return List().CellText(row, 1).endsWith('%'); }

  QTemporaryDir folder;
  std::unique_ptr<CTranscoderDlg> window;
  std::unique_ptr<TaskList> tasks;
  std::unique_ptr<TaskScheduler> scheduler;
  std::unique_ptr<SchedulerGroup> group;
};

}  // namespace
