// The main window and its dialogs, offscreen: the list's columns, texts and check box
// rules, the buttons, delete/clear/close with their questions, the layout, the shutdown
// countdown and check, the global settings and remux dialogs, the start-up rules of the
// program, and two real tasks run through the window to "完成".
//
// Questions, message boxes and the power-off request go through the window's hooks, so
// nothing here blocks on a modal box or switches a machine off.
#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/settings/ConfigPage.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/EngineTranscoder.h"
#include "transcoder/tasks/SharedTaskList.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/tasks/TaskListFile.h"
#include "transcoder/ui/CDlgShutDown.h"
#include "transcoder/ui/CGlobalCfg.h"
#include "transcoder/ui/CLosslessTskCfg.h"
#include "transcoder/ui/CTranscoderDlg.h"
#include "transcoder/ui/XListCtrl.h"

#include "tests/support/QtTestMain.h"
#include "tests/transcoder/scheduler/FakeTranscoder.h"
#include "tests/transcoder/ui/WindowFixture.h"

#include "platform/com/Com.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

#include <unistd.h>

class TranscoderWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir config_;
  HookLog log_;
  FakeEngine engine_;

  std::unique_ptr<Program> Make() {
    log_ = HookLog();
    engine_.script = FakeScript();
    auto program = std::make_unique<Program>(log_, engine_.Factory());
    return program;
  }

 private slots:
  void initTestCase() {
    SetRegistryStoreDirectory((config_.path() + "/registry").toStdString());
    Settings() = SettingsStore();
  }

  void columnsButtonsAndStartTexts() {
    auto p = Make();
    p->window->Initialise();
    const char* titles[] = {"MP4无损转码", "状态", "源文件", "目标文件", "开始时间",
                            "结束时间",    "LOGO", "字幕",   "声明",     "错误原因"};
    const int widths[] = {100, 48, 200, 200, 65, 65, 45, 45, 45, 82};
    for (int c = 0; c < kColumnCount; ++c) {
      QVERIFY(p->List().horizontalHeaderItem(c)->text().trimmed() == Utf(titles[c]));
      QCOMPARE(p->List().columnWidth(c), widths[c]);
    }
    QCOMPARE(p->List().HeaderCheck(), 1);
    const char* buttons[][2] = {{"1001", "添加文件"}, {"1002", "添加文件夹"}, {"1003", "删除任务"},
                                {"1004", "全部清空"}, {"1005", "全局配置"},   {"1006", "配置任务"},
                                {"1007", "开始"},     {"1008", "停止"},       {"1009", "预览"},
                                {"1010", "查看日志"}, {"1011", "清空日志"}};
    for (auto& b : buttons) QCOMPARE(p->Button(b[0])->text(), Utf(b[1]));
    QCOMPARE(p->window->windowTitle(), QString("ORXTranscoder"));
    QVERIFY(!p->Button("1006")->isEnabled());
    QVERIFY(!p->Button("1009")->isEnabled());
    QVERIFY(p->Button("1047")->isHidden() && !p->Button("1047")->isEnabled());
    QCOMPARE(p->window->findChild<QCheckBox*>("1013")->text(), Utf("完成任务关机"));
    QCOMPARE(p->window->findChild<QLabel*>("1012")->text(), Utf("任务总数:0   已完成:0  失败:0"));
  }

  // Another process runs one task of the shared list and adds one: this window skips the
  // first (its row greyed out) and shows the added one after its next save.
  void tasksOfOtherProcessesAreSkippedAndShown() {
    auto p = Make();
    p->Add("a.mp4", TaskWaiting);
    p->Add("b.mp4", TaskWaiting);
    p->window->Initialise();
    p->window->SaveTaskList();
    const std::u16string folder = p->folder.path().toStdU16String();
    std::optional<TaskClaim> other = TaskClaim::TryAcquire(folder, (*p->tasks)[0].srcPath);
    QVERIFY(other.has_value());
    SharedTaskList otherList(folder);
    TaskList otherTasks;
    QVERIFY(otherList.Load(otherTasks));
    auto added = std::make_unique<DSTranscodeConfig>();
    added->srcPath = (p->folder.path() + "/c.mp4").toStdU16String();
    otherTasks.Append(std::move(added));
    QCOMPARE(otherList.Save(otherTasks), DWORD{ERROR_SUCCESS});

    p->window->SaveTaskList();
    QCOMPARE(p->List().rowCount(), 3);
    QVERIFY(!p->List().RowEnabled(0));
    p->scheduler->StartNext();
    QVERIFY(p->scheduler->CurrentTask() == &(*p->tasks)[1]);
    QVERIFY(!p->List().RowEnabled(0));
    p->scheduler->StopTask();

    other.reset();  // the other process ends
    p->window->SaveTaskList();
    QVERIFY(p->List().RowEnabled(0));
  }

  void rowsShowTheirTasks() {
    auto p = Make();
    DSTranscodeConfig& waiting = p->Add("a.mp4", TaskWaiting, LosslessPossible);
    waiting.logo.text = u"/logo.png";
    waiting.declaration.text = u"声明";
    DSTranscodeConfig& remux = p->Add("b.mp4", TaskDone, LosslessChosen);
    remux.logo.text = u"/logo.png";  // a remux has no overlays
    remux.startTime.wYear = 2026, remux.startTime.wHour = 9, remux.startTime.wMinute = 5, remux.startTime.wSecond = 7;
    remux.endTime = remux.startTime;
    remux.endTime.wHour = 10;
    DSTranscodeConfig& failed = p->Add("c.avi", TaskFailed);
    failed.errorText = u"不支持源文件格式";
    p->window->Initialise();
    SaveTaskList(p->folder.path().toStdU16String(), *p->tasks);  // as a later start finds it

    XListCtrl& list = p->List();
    QCOMPARE(list.rowCount(), 3);
    QCOMPARE(list.Check(0), 0);
    QCOMPARE(list.Check(1), 1);
    QCOMPARE(list.Check(2), -1);
    QVERIFY(list.RowEnabled(0));
    QVERIFY(!list.RowEnabled(1));
    QVERIFY(!list.RowEnabled(2));
    QCOMPARE(list.CellText(0, 6), Utf("有"));
    QCOMPARE(list.CellText(0, 7), QString());
    QCOMPARE(list.CellText(0, 8), Utf("有"));
    QCOMPARE(list.CellText(1, 6), QString());
    QCOMPARE(list.CellText(1, 1), Utf("完成"));
    QCOMPARE(list.CellText(1, 4), QString("09:05:07"));
    QCOMPARE(list.CellText(1, 5), QString("10:05:07"));
    QCOMPARE(list.CellText(0, 4), QString());
    QCOMPARE(list.CellText(2, 1), Utf("失败"));
    QCOMPARE(list.CellText(2, 9), Utf("不支持源文件格式"));
    QCOMPARE(list.CellText(0, 2), p->folder.path() + "/a.mp4");
    QCOMPARE(p->window->findChild<QLabel*>("1012")->text(), Utf("任务总数:3   已完成:1  失败:1"));

    // Selection enables "配置任务" exactly while a row is selected.
    p->Select(0);
    QVERIFY(p->Button("1006")->isEnabled());
    list.clearSelection();
    QVERIFY(!p->Button("1006")->isEnabled());
  }

  void checkBoxesFollowLosslessMode() {
    auto p = Make();
    DSTranscodeConfig& possible = p->Add("a.mp4", TaskWaiting, LosslessPossible);
    DSTranscodeConfig& chosen = p->Add("b.mp4", TaskNew, LosslessChosen);
    DSTranscodeConfig& impossible = p->Add("c.avi", TaskWaiting, LosslessImpossible);
    DSTranscodeConfig& done = p->Add("d.mp4", TaskDone, LosslessPossible);
    p->window->Initialise();
    XListCtrl& list = p->List();

    list.ClickCell(0, 0);  // box of an enabled row: toggles, the mode follows
    QCOMPARE(possible.losslessMode, LosslessChosen);
    QCOMPARE(list.Check(0), 1);
    list.ClickCell(0, 0);
    QCOMPARE(possible.losslessMode, LosslessPossible);
    list.ClickCell(0, 3);  // another column: no toggle
    QCOMPARE(possible.losslessMode, LosslessPossible);
    list.ClickCell(2, 0);  // no box
    QCOMPARE(impossible.losslessMode, LosslessImpossible);
    list.ClickCell(3, 0);  // disabled row
    QCOMPARE(done.losslessMode, LosslessPossible);
    QCOMPARE(list.Check(3), 0);

    // Header: unchecked → checked sets every waiting choosable task; the done task and its
    // box stay as they were. A real click selects no rows.
    p->window->show();
    const QHeaderView* header = list.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(0) + 10, 5));
    QVERIFY(list.SelectedRows().isEmpty());
    QCOMPARE(list.HeaderCheck(), 2);
    QCOMPARE(possible.losslessMode, LosslessChosen);
    QCOMPARE(chosen.losslessMode, LosslessChosen);
    QCOMPARE(impossible.losslessMode, LosslessImpossible);
    QCOMPARE(done.losslessMode, LosslessPossible);
    QCOMPARE(list.Check(3), 0);
    QCOMPARE(list.Check(2), -1);
    list.ClickHeader(0);
    QCOMPARE(list.HeaderCheck(), 1);
    QCOMPARE(possible.losslessMode, LosslessPossible);
    QCOMPARE(chosen.losslessMode, LosslessPossible);
    QCOMPARE(list.Check(1), 0);
  }

  // A task that passed probing only for its remux (no quality level) cannot be re-encoded:
  // the box refuses to switch it, says why as probing would, and stays checked.
  void remuxOnlyTasksRefuseReencoding() {
    const struct {
      const char* name;
      int32_t state, level;
      bool header;  // the header box instead of the row's
      int32_t mode;
      int check;
      QStringList messages;
    } cases[] = {
        {"probed remux-only, row box", TaskWaiting, -1, false, LosslessChosen, 1, {Utf("源文件不够清晰")}},
        {"probed remux-only, header box", TaskWaiting, -1, true, LosslessChosen, 1, {Utf("源文件不够清晰")}},
        {"probed with a level, row box", TaskWaiting, 0, false, LosslessPossible, 0, {}},
        {"not probed yet, row box", TaskNew, -1, false, LosslessPossible, 0, {}},
    };
    for (const auto& c : cases) {
      auto p = Make();
      DSTranscodeConfig& task = p->Add("a.mp4", c.state, LosslessChosen);
      task.maxQualityLevel = c.level;
      p->window->Initialise();
      p->List().SetHeaderCheck(2);
      if (c.header)
        p->List().ClickHeader(0);
      else
        p->List().ClickCell(0, 0);
      QVERIFY2(task.losslessMode == c.mode, c.name);
      QVERIFY2(p->List().Check(0) == c.check, c.name);
      QVERIFY2(log_.messages == c.messages, c.name);
    }
  }

  void deleteAndClearAskOnlyForTheRunningTask() {
    auto p = Make();
    p->Add("a.mp4", TaskWaiting);
    p->Add("b.mp4", TaskWaiting);
    p->window->Initialise();
    // Deleting an idle task asks nothing.
    p->Select(1);
    p->window->OnDelete();
    QVERIFY(log_.questions.isEmpty());
    QCOMPARE(p->tasks->size(), size_t{1});

    p->Add("c.mp4", TaskWaiting);
    p->window->FillList();
    p->scheduler->StartNext();
    QVERIFY(p->scheduler->CurrentTask() == &(*p->tasks)[0]);
    QCOMPARE(p->Button("1007")->text(), Utf("暂停"));

    // No: nothing deleted, the task keeps running.
    p->Select(0);
    p->window->OnDelete();
    QCOMPARE(log_.questions, QStringList{Utf("删除任务|是否删除正在进行或暂停的任务?")});
    QCOMPARE(p->tasks->size(), size_t{2});
    QCOMPARE(p->scheduler->RunState(), int32_t{RunRunning});

    // The current task reported as waiting after an abort is still the running one: ask.
    (*p->tasks)[0].state = TaskWaiting;
    p->Select(0);
    p->window->OnDelete();
    QCOMPARE(log_.questions.size(), 2);
    QCOMPARE(p->tasks->size(), size_t{2});

    // Yes: stopped first, then removed.
    log_.answerYes = true;
    p->Select(0);
    p->window->OnDelete();
    QCOMPARE(p->tasks->size(), size_t{1});
    QVERIFY(p->scheduler->CurrentTask() == nullptr);
    QCOMPARE(p->scheduler->RunState(), int32_t{RunStopped});
    QCOMPARE(engine_.live, 0);
    QCOMPARE(p->List().rowCount(), 1);

    // Clear all while running: No keeps everything, Yes stops and clears.
    p->scheduler->StartNext();
    log_.answerYes = false;
    p->window->OnClearAll();
    QCOMPARE(p->tasks->size(), size_t{1});
    log_.answerYes = true;
    p->window->OnClearAll();
    QVERIFY(p->tasks->empty());
    QCOMPARE(p->List().rowCount(), 0);
    QCOMPARE(engine_.live, 0);
    QVERIFY(!p->Button("1006")->isEnabled());
    QCOMPARE(p->window->findChild<QLabel*>("1012")->text(), Utf("任务总数:0   已完成:0  失败:0"));
    // Clearing a stopped list asks nothing.
    const int asked = log_.questions.size();
    p->Add("d.mp4", TaskWaiting);
    p->window->OnClearAll();
    QCOMPARE(log_.questions.size(), asked);
  }

  void startPauseResumeStopDriveTheButtons() {
    auto p = Make();
    DSTranscodeConfig& task = p->Add("a.avi", TaskWaiting);
    p->window->Initialise();
    QPushButton* start = p->Button("1007");
    p->window->OnStart();
    QVERIFY(RunUntil([&] { return p->scheduler->RunState() == RunRunning; }, 3000));
    QCOMPARE(start->text(), Utf("暂停"));
    QVERIFY(p->Button("1009")->isEnabled());  // a re-encode offers its preview
    QVERIFY(!p->List().RowEnabled(0));
    QCOMPARE(p->List().CellText(0, 1), QString("0%"));
    QVERIFY(!p->List().CellText(0, 4).isEmpty());

    p->window->OnStart();  // pause
    QCOMPARE(start->text(), Utf("开始"));
    QCOMPARE(p->List().CellText(0, 1), Utf("暂停"));
    QCOMPARE(task.state, int32_t{TaskPaused});
    p->window->OnStart();  // resume
    QCOMPARE(start->text(), Utf("暂停"));
    QCOMPARE(task.state, int32_t{TaskRunning});

    p->window->OnStop();
    QCOMPARE(start->text(), Utf("开始"));
    QVERIFY(!p->Button("1009")->isEnabled());
    QVERIFY(p->List().RowEnabled(0));
    QCOMPARE(p->List().CellText(0, 1), QString());
    QCOMPARE(p->List().CellText(0, 4), QString());

    // A re-encode whose encoder gave no preview bridge offers no preview.
    log_.previewBridge = false;
    p->window->OnStart();
    QVERIFY(RunUntil([&] { return p->scheduler->RunState() == RunRunning; }, 3000));
    QVERIFY(!p->Button("1009")->isEnabled());
    QVERIFY(log_.sleepHeld);
    p->window->OnStop();
    QCOMPARE(task.state, int32_t{TaskWaiting});
    QVERIFY(!log_.sleepHeld);
  }

  void closeAsksWhileRunningAndSavesListAndLayout() {
    auto p = Make();
    p->Add("a.mp4", TaskWaiting);
    p->window->Initialise();
    p->window->show();
    p->window->resize(1000, 600);
    p->List().setColumnWidth(2, 321);
    p->scheduler->StartNext();

    QVERIFY(!p->window->RequestClose());
    QCOMPARE(log_.questions, QStringList{Utf("关闭提示|关闭程序会使当前任务丢失数据, 是否确定要关闭程序？")});
    QVERIFY(p->window->isVisible());

    log_.answerYes = true;
    QVERIFY(p->window->RequestClose());
    QVERIFY(!p->window->isVisible());
    TaskList saved;
    QVERIFY(LoadTaskList(p->folder.path().toStdU16String(), saved));
    QCOMPARE(saved.size(), size_t{1});
    SettingsStore stored;
    LoadWindowLayout(stored);
    QCOMPARE(stored.W, 1000);
    QCOMPARE(stored.H, 600);
    QCOMPARE(stored.ColumnWidth[2], 321);
    // The teardown stops the task; it returns to waiting.
    DSTranscodeConfig& task = (*p->tasks)[0];
    p->scheduler.reset();
    QCOMPARE(task.state, int32_t{TaskWaiting});
    QCOMPARE(engine_.live, 0);
  }

  void sizeRules() {
    SettingsStore& store = Settings();
    store.W = 0;
    store.H = -5;
    SaveWindowLayout(store);
    auto p = Make();
    p->window->Initialise();
    QCOMPARE(p->window->size(), QSize(900, 500));
    QCOMPARE(p->window->minimumSize(), QSize(kMinWindowWidth, kMinWindowHeight));
    p->window->show();
    p->window->resize(800, 400);
    QCoreApplication::processEvents();
    auto* bottom = p->window->findChild<QWidget*>("1015");
    auto* top = p->window->findChild<QWidget*>("1014");
    QCOMPARE(bottom->geometry().bottom() + 1, 400 - 7);
    QCOMPARE(bottom->x(), 7);
    QCOMPARE(bottom->width(), 800 - 14);
    QCOMPARE(top->width(), 800 - 14);
    QCOMPARE(p->List().y(), top->geometry().bottom() + 1 + 7);
    QCOMPARE(p->List().geometry().bottom() + 1, bottom->y());
    auto* clear = p->Button("1011");
    QCOMPARE(clear->geometry().right() + 1, bottom->geometry().right() + 1 - 20);
    QCOMPARE(clear->y(), bottom->y() + 10);
    QCOMPARE(p->Button("1010")->geometry().right() + 1, clear->x() - 10);
    QCOMPARE(p->window->findChild<QWidget*>("1013")->y(), bottom->y() + 15);
    QCOMPARE(p->window->findChild<QWidget*>("1012")->y(), bottom->y() + 12);
    // At the narrowest window every top button, "预览" last, lies inside the top box.
    p->window->resize(kMinWindowWidth, kMinWindowHeight);
    QCoreApplication::processEvents();
    QVERIFY(p->Button("1009")->geometry().right() < top->geometry().right());
    QVERIFY(p->Button("1009")->width() >= p->Button("1009")->fontMetrics().horizontalAdvance(Utf("添加文件夹")));
  }

  void enterAndEscapeAreSwallowed() {
    auto p = Make();
    p->window->Initialise();
    p->window->show();
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(p->window.get(), static_cast<Qt::Key>(key));
      QTest::keyClick(p->Button("1004"), static_cast<Qt::Key>(key));
    }
    QVERIFY(p->window->isVisible());
    QCOMPARE(p->scheduler->TimerInterval(NextTimer), -1);  // "开始" not pressed either
  }

  void shutdownCheckRunsTheCountdownOnlyWithRows() {
    auto p = Make();
    p->window->Initialise();
    p->window->findChild<QCheckBox*>("1013")->setChecked(true);
    p->window->ShutdownCheck();  // empty list
    QCOMPARE(log_.countdowns, 0);
    QCOMPARE(log_.notifications, 1);

    p->Add("a.mp4", TaskDone);
    p->window->FillList();
    log_.countdownEnds = false;  // cancelled: the window stays
    p->window->show();
    p->window->ShutdownCheck();
    QCOMPARE(log_.countdowns, 1);
    QCOMPARE(log_.shutDowns, 0);
    QVERIFY(p->window->isVisible());
    QVERIFY(!(p->window->windowFlags() & Qt::WindowStaysOnTopHint));

    log_.countdownEnds = true;
    log_.shutDownOk = false;
    p->window->ShutdownCheck();
    QCOMPARE(log_.shutDowns, 1);
    QVERIFY(!p->window->isVisible());
    QCOMPARE(log_.messages, QStringList{Utf("关机失败")});
    TaskList saved;
    QVERIFY(LoadTaskList(p->folder.path().toStdU16String(), saved));
  }

  void startWithNoWaitingTaskReachesTheCountdown() {
    auto p = Make();
    p->Add("a.mp4", TaskDone);
    p->window->Initialise();
    p->window->findChild<QCheckBox*>("1013")->setChecked(true);
    log_.countdownEnds = false;
    p->window->OnStart();
    QVERIFY(RunUntil([&] { return log_.countdowns == 1; }, 3000));
    QCOMPARE(p->scheduler->RunState(), int32_t{RunStopped});
  }

  void countdownEndsOnThe31stTick() {
    CDlgShutDown dialog;
    QCOMPARE(dialog.windowTitle(), Utf("关机提示"));
    QCOMPARE(dialog.Text(), Utf("计算机将在 30 秒后关闭\n     请注意保数据\n按 \"取消关机\" 取消关闭"));
    dialog.show();
    dialog.OnTick();
    QCOMPARE(dialog.Text(), CountdownText(30));
    for (int tick = 2; tick <= 30; ++tick) dialog.OnTick();
    QCOMPARE(dialog.Text(), CountdownText(1));
    QVERIFY(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    dialog.OnTick();  // 31st
    QCOMPARE(dialog.Text(), CountdownText(0));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    CDlgShutDown cancelled;
    cancelled.show();
    cancelled.findChild<QPushButton*>("2")->click();
    QCOMPARE(cancelled.result(), int(QDialog::Rejected));
  }

  // The start-up message names each required file that did not register, and the task log
  // keeps it; an optional file (a splitter) alone says nothing.
  void componentFailureIsReported() {
    const QString text =
        Utf("Transcoder注册组件失败。请检查程序是否完整，以及当前用户是否有注册组件权限。"
            "修复以上问题后重启Transcoder。");
    const struct {
      const char* name;
      bool noneRegistered;
      std::vector<RegistrationEntry> entries;
      QStringList messages;
    } cases[] = {
        {"all registered", false, {{true, u"/p/ORXMuxFilter.ax"}, {true, u"/p/Tempra.ax"}}, {}},
        {"nothing registered", true, {}, {text}},
        {"the mux file missing",
         false,
         {{false, u"/p/ORXMuxFilter.ax"}, {true, u"/p/Tempra.ax"}, {false, u"/p/KelpPostVideoEx.ax"}},
         {text + "\n/p/ORXMuxFilter.ax\n/p/KelpPostVideoEx.ax"}},
        {"an optional file missing", false, {{false, u"/p/FLVSplitter.ax"}, {true, u"/p/ORXMuxFilter.ax"}}, {}},
    };
    for (const auto& c : cases) {
      log_ = HookLog();
      log_.registrationFails = c.noneRegistered;
      log_.registrations = c.entries;
      Program p(log_, engine_.Factory());
      p.window->Initialise();
      QVERIFY2(log_.messages == c.messages, c.name);
      QFile taskLog(p.folder.path() + "/ORXLOG.txt");
      const bool logged = taskLog.open(QIODevice::ReadOnly);
      QVERIFY2(logged == !c.messages.isEmpty(), c.name);
      if (logged) {
        const QByteArray bytes = taskLog.readAll().mid(2);
        const QString log = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        QVERIFY2(log == "\r\n" + QString(c.messages[0]).replace("\n", "\r\n"), c.name);
      }
    }
  }

  void globalSettingsChecksTheFolder() {
    QTemporaryDir out;
    Settings().IsUseDedaultPath = 0;
    Settings().DefaultDirectory.clear();
    QStringList errors;
    QString browsed;
    CGlobalCfg dialog(
        nullptr, [&](const QString& title) { return title == Utf("修改默认保存路径") ? browsed : QString(); },
        [&](QWidget*, const QString& text, const QString& caption) { errors << caption + "|" + text; });
    auto* box = dialog.findChild<QCheckBox*>("1025");
    auto* folder = dialog.findChild<QLineEdit*>("1019");
    QVERIFY(!box->isChecked() && folder->isEnabled());
    dialog.OnOk();  // empty folder, box clear
    QCOMPARE(errors, QStringList{Utf("目录错误|输出目录不存在")});
    browsed = out.path() + "/missing";
    dialog.OnBrowse();
    dialog.OnOk();
    QCOMPARE(errors.size(), 2);
    browsed = out.path();
    dialog.OnBrowse();
    QCOMPARE(folder->text(), out.path() + "/");
    dialog.OnOk();
    QCOMPARE(errors.size(), 2);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    SettingsStore stored;
    LoadOutputDirectory(stored);
    QCOMPARE(QString::fromStdU16String(stored.DefaultDirectory), out.path() + "/");
    QCOMPARE(stored.IsUseDedaultPath, 0u);

    // Checked: a missing folder is no matter; browsing then cancelling stores nothing.
    CGlobalCfg second(
        nullptr, [&](const QString&) { return out.path() + "/x"; },
        [&](QWidget*, const QString& text, const QString&) { errors << text; });
    second.findChild<QCheckBox*>("1025")->click();
    QVERIFY(!second.findChild<QLineEdit*>("1019")->isEnabled());
    second.OnBrowse();
    second.findChild<QPushButton*>("2")->click();
    LoadOutputDirectory(stored);
    QCOMPARE(QString::fromStdU16String(stored.DefaultDirectory), out.path() + "/");
    CGlobalCfg third(nullptr, {}, [&](QWidget*, const QString& text, const QString&) { errors << text; });
    third.findChild<QCheckBox*>("1025")->click();
    third.OnOk();
    QCOMPARE(errors.size(), 2);
    LoadOutputDirectory(stored);
    QCOMPARE(stored.IsUseDedaultPath, 1u);
  }

  // "确定" takes only a folder that tasks can write into: anything else fails every task
  // at its start, so it is refused up front with the same message.
  void globalSettingsRefusesWhatIsNoWritableFolder() {
    QTemporaryDir out;
    QFile(out.path() + "/file").open(QIODevice::WriteOnly);
    QDir(out.path()).mkdir("locked");
    QFile::setPermissions(out.path() + "/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool root = geteuid() == 0;  // root writes anywhere
    const struct {
      QString folder;
      bool accepted;
    } cases[] = {
        {out.path() + "/", true},          {out.path() + "/file", false},   {out.path() + "/file/", false},
        {out.path() + "/missing/", false}, {out.path() + "/locked/", root},
    };
    for (const auto& c : cases) {
      Settings().IsUseDedaultPath = 0;
      QStringList errors;
      CGlobalCfg dialog(
          nullptr, [&](const QString&) { return c.folder; },
          [&](QWidget*, const QString& text, const QString& caption) { errors << caption + "|" + text; });
      dialog.OnBrowse();
      dialog.OnOk();
      QVERIFY2(errors == (c.accepted ? QStringList{} : QStringList{Utf("目录错误|输出目录不存在")}),
               qPrintable(c.folder));
      QCOMPARE(dialog.result(), int(c.accepted ? QDialog::Accepted : QDialog::Rejected));
    }
    QFile::setPermissions(out.path() + "/locked",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Later tasks write next to their sources again, not into the removed folder.
    CGlobalCfg restore(nullptr, {}, [](QWidget*, const QString&, const QString&) {});
    restore.findChild<QCheckBox*>("1025")->click();
    restore.OnOk();
    QCOMPARE(Settings().IsUseDedaultPath, 1u);
  }

  void remuxDialogChangesOnlyEditableTasks() {
    DSTranscodeConfig task;
    task.srcPath = u"/v/a.mp4";
    task.dstPath = u"/v/a.orx";
    QString choice = "/v/b.orx";
    const SavePathChooser chooser = [&](QWidget*, const QString&) { return choice; };
    struct Case {
      int32_t state;
      bool ok, change;
    } cases[] = {{TaskConfiguring, true, true},
                 {TaskWaiting, false, true},
                 {TaskRunning, false, false},
                 {TaskPaused, false, false},
                 {TaskDone, false, false}};
    for (const Case& c : cases) {
      task.state = c.state;
      task.dstPath = u"/v/a.orx";
      CLosslessTskCfg dialog(task, nullptr, chooser);
      QCOMPARE(dialog.windowTitle(), Utf("MP4无损转码任务配置"));
      QCOMPARE(dialog.findChild<QPushButton*>("1")->isEnabled(), c.ok);
      QCOMPARE(dialog.findChild<QPushButton*>("1021")->isEnabled(), c.change);
      dialog.OnChange();
      QCOMPARE(task.dstPath == u"/v/b.orx", c.change);
      QCOMPARE(dialog.findChild<QLineEdit*>("1020")->text(), QString::fromStdU16String(task.dstPath));
      dialog.findChild<QPushButton*>("2")->click();  // cancel keeps the change
      QCOMPARE(task.dstPath == u"/v/b.orx", c.change);
    }
    // A cancelled chooser and the source itself change nothing.
    task.state = TaskConfiguring;
    task.dstPath = u"/v/a.orx";
    CLosslessTskCfg dialog(task, nullptr, chooser);
    for (const QString& refused : {QString(), QString("/v/a.mp4")}) {
      choice = refused;
      dialog.OnChange();
      QCOMPARE(task.dstPath, std::u16string(u"/v/a.orx"));
    }
  }

  void configureOpensTheRightDialog() {
    int lossyOpened = 0;
    int32_t seenState = -1;
    log_ = HookLog();
    Program p(log_, engine_.Factory(), nullptr, [&](WindowHooks& hooks) {
      hooks.configureTask = [&](QWidget*, DSTranscodeConfig& task) {
        ++lossyOpened;
        seenState = task.state;
        return true;
      };
    });
    DSTranscodeConfig& remux = p.Add("a.mp4", TaskWaiting, LosslessChosen);
    DSTranscodeConfig& lossy = p.Add("b.avi", TaskNew);
    DSTranscodeConfig& failed = p.Add("c.avi", TaskFailed);
    failed.errorText = u"坏文件";
    p.window->Initialise();

    // A new re-encoding task is probed, configured in state 2, and waits again afterwards.
    p.Select(1);
    p.window->OnConfigure();
    QCOMPARE(lossyOpened, 1);
    QCOMPARE(seenState, int32_t{TaskConfiguring});
    QCOMPARE(lossy.state, int32_t{TaskWaiting});

    // A failed task shows its reason and opens nothing.
    p.Select(2);
    p.window->OnConfigure();
    QCOMPARE(log_.messages, QStringList{Utf("坏文件")});
    QCOMPARE(lossyOpened, 1);

    // A remux task gets the small dialog, in state 2, on the record itself.
    QString title;
    int32_t stateInDialog = -1;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      title = dialog->windowTitle();
      stateInDialog = remux.state;
      dialog->reject();
    });
    p.Select(0);
    p.window->OnConfigure();
    QCOMPARE(title, Utf("MP4无损转码任务配置"));
    QCOMPARE(stateInDialog, int32_t{TaskConfiguring});
    QCOMPARE(remux.state, int32_t{TaskWaiting});
    QCOMPARE(lossyOpened, 1);
    // Configuring saved the list.
    TaskList saved;
    QVERIFY(LoadTaskList(p.folder.path().toStdU16String(), saved));
    QCOMPARE(saved.size(), size_t{3});
  }

  void addsFilesFoldersAndDrops() {
    auto p = Make();
    p->window->Initialise();
    QTemporaryDir media;
    for (const char* name : {"x.mkv", "y.mp4", "z.txt"}) QFile(media.path() + "/" + name).open(QIODevice::WriteOnly);
    QDir().mkpath(media.path() + "/sub");
    QFile(media.path() + "/sub/w.avi").open(QIODevice::WriteOnly);
    p->window->AddPaths({media.path()});
    QCOMPARE(p->List().rowCount(), 2);
    p->window->AddPaths({media.path() + "/sub/w.avi", media.path() + "/x.mkv"});  // a duplicate is skipped
    QCOMPARE(p->List().rowCount(), 3);
    QCOMPARE(p->window->findChild<QLabel*>("1012")->text(), Utf("任务总数:3   已完成:0  失败:0"));
    TaskList saved;
    QVERIFY(LoadTaskList(p->folder.path().toStdU16String(), saved));
    QCOMPARE(saved.size(), size_t{3});

    // Dropping a file on the list adds it as well.
    QFile(media.path() + "/v.ts").open(QIODevice::WriteOnly);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(media.path() + "/v.ts")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p->List().viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(p->List().viewport(), &drop);
    delete data;
    QCOMPARE(p->List().rowCount(), 4);
  }

  // Two real short clips, made with the ffmpeg tool, through the window and the engine: a
  // re-encode and a remux, both to "完成".
  void twoRealTasksRunToDone() {
    QTemporaryDir media;
    const auto ffmpeg = [&](const QStringList& args) {
      QProcess process;
      process.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args);
      return process.waitForFinished(60000) && process.exitCode() == 0;
    };
    // 480 lines of H.264 at a constant 1200 kbit/s: the smallest quality level.
    const QStringList video{"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=2"};
    const QStringList h264{"-c:v",     "libx264", "-preset",      "ultrafast",
                           "-pix_fmt", "yuv420p", "-b:v",         "1200k",
                           "-minrate", "1200k",   "-maxrate",     "1200k",
                           "-bufsize", "1200k",   "-x264-params", "nal-hrd=cbr:force-cfr=1"};
    QVERIFY(ffmpeg(video + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"} + h264 +
                   QStringList{"-c:a", "aac", "-shortest", media.path() + "/one.mp4"}));
    QVERIFY(ffmpeg(video + h264 + QStringList{media.path() + "/two.mkv"}));

    std::vector<RegistrationEntry> registered;
    QVERIFY(!RegisterComponents(registered, QString(ORX_BIN_DIR).toStdU16String()));
    log_ = HookLog();
    Program p(log_, EngineTranscoderFactory(), ProbeTask);
    p.window->Initialise();
    p.window->AddPaths({media.path() + "/one.mp4", media.path() + "/two.mkv"});
    QCOMPARE(p.tasks->size(), size_t{2});
    QVERIFY(ProbeTask((*p.tasks)[0]));
    QCOMPARE((*p.tasks)[0].losslessMode, int32_t{LosslessPossible});
    p.List().ClickCell(0, 0);  // remux the MP4
    QCOMPARE((*p.tasks)[0].losslessMode, int32_t{LosslessChosen});

    p.window->OnStart();
    QVERIFY(RunUntil([&] { return log_.notifications > 0; }, 180000));
    for (int row = 0; row < 2; ++row) {
      QVERIFY2(p.List().CellText(row, 1) == Utf("完成"), qPrintable(p.List().CellText(row, 9)));
      QVERIFY(QFileInfo(p.List().CellText(row, 3)).size() > 0);
    }
    QCOMPARE(p.window->findChild<QLabel*>("1012")->text(), Utf("任务总数:2   已完成:2  失败:0"));
    QCOMPARE(p.Button("1007")->text(), Utf("开始"));
    QVERIFY(!p.Button("1009")->isEnabled());
    QVERIFY(!log_.sleepHeld);
  }

  // Cancelling the countdown while the window runs its own loop (as the program does)
  // leaves the window open and working: closing it afterwards saves its layout.
  void cancellingTheShutdownKeepsTheWindowOpen() {
    auto p = Make();
    p->Add("a.mp4", TaskDone);
    p->window->Initialise();
    p->window->findChild<QCheckBox*>("1013")->setChecked(true);
    log_.countdownEnds = false;
    bool shownAfterCancel = false, closed = false;
    QTimer::singleShot(0, p->window.get(), [&] {
      p->window->resize(1010, 610);
      p->window->ShutdownCheck();
      QTimer::singleShot(50, p->window.get(), [&] {
        shownAfterCancel = p->window->isVisible();
        closed = p->window->RequestClose();
      });
    });
    QTimer::singleShot(10000, p->window.get(), [&] { p->window->done(QDialog::Rejected); });  // never hang
    p->window->exec();
    QCOMPARE(log_.countdowns, 1);
    QVERIFY(shownAfterCancel);
    QVERIFY(closed);
    SettingsStore stored;
    LoadWindowLayout(stored);
    QCOMPARE(stored.W, 1010);
    QCOMPARE(stored.H, 610);
  }

  // A stored slot gives its low 16 bits; a slot whose low word is 0 keeps the built width.
  void storedColumnWidths_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("width");
    QTest::newRow("high word set") << 0x00010050 << 80;
    QTest::newRow("plain") << 0x140 << 320;
    QTest::newRow("zero keeps 200") << 0 << 200;
    QTest::newRow("low word zero keeps 200") << 0x00020000 << 200;
  }
  void storedColumnWidths() {
    QFETCH(int, slot);
    QFETCH(int, width);
    SettingsStore& store = Settings();
    store.ColumnWidth[2] = slot;
    SaveWindowLayout(store);
    auto p = Make();
    p->window->Initialise();
    QCOMPARE(p->List().columnWidth(2), width);
    store.ColumnWidth[2] = 0;
    SaveWindowLayout(store);
  }

  // Paths elide in the middle and show in full as tooltips, as does the reason; the path
  // and reason columns take up a change of the window's width, the first show keeps the
  // built widths.
  void longPathsAndReasonsStayReadable() {
    Settings() = SettingsStore();  // the built widths, not those an earlier window stored
    SaveWindowLayout(Settings());
    auto p = Make();
    DSTranscodeConfig& failed = p->Add(QString("深/").repeated(30) + "a.avi", TaskFailed);
    failed.errorText = u"不支持源文件格式";
    p->window->Initialise();
    XListCtrl& list = p->List();
    QCOMPARE(list.textElideMode(), Qt::ElideMiddle);
    QCOMPARE(list.item(0, 2)->toolTip(), QString::fromStdU16String(failed.srcPath));
    QCOMPARE(list.item(0, 3)->toolTip(), QString::fromStdU16String(failed.dstPath));
    QCOMPARE(list.item(0, 9)->toolTip(), Utf("不支持源文件格式"));

    p->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(p->window.get()));
    const int built[] = {100, 48, 200, 200, 65, 65, 45, 45, 45, 82};
    for (int c = 0; c < kColumnCount; ++c) QCOMPARE(list.columnWidth(c), built[c]);
    p->window->resize(p->window->width() + 300, p->window->height());
    QCoreApplication::processEvents();
    QCOMPARE(list.columnWidth(2) + list.columnWidth(3) + list.columnWidth(9), 200 + 200 + 82 + 300);
    for (int c : {0, 1, 4, 5, 6, 7, 8}) QCOMPARE(list.columnWidth(c), built[c]);
    p->window->resize(p->window->width() - 300, p->window->height());
    QCoreApplication::processEvents();
    for (int c = 0; c < kColumnCount; ++c) QCOMPARE(list.columnWidth(c), built[c]);
  }

  // The running row keeps the normal text colour (bold), its check box stays locked, and
  // it is scrolled into view when it starts; finished rows are greyed.
  void theRunningRowLooksActiveAndComesIntoView() {
    auto p = Make();
    for (int i = 0; i < 60; ++i) p->Add(QString("done%1.mp4").arg(i), TaskDone);
    p->Add("a.avi", TaskWaiting);
    p->window->Initialise();
    p->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(p->window.get()));
    XListCtrl& list = p->List();
    const auto inView = [&] { return list.viewport()->rect().intersects(list.visualItemRect(list.item(60, 1))); };
    QVERIFY(!inView());
    p->scheduler->StartNext();
    QCoreApplication::processEvents();
    QVERIFY(inView());
    const QColor normal = list.palette().color(QPalette::Text);
    const QColor grey = list.palette().color(QPalette::Disabled, QPalette::Text);
    QCOMPARE(list.item(60, 1)->foreground().color(), normal);
    QVERIFY(list.item(60, 1)->font().bold());
    QVERIFY(!list.item(60, 4)->font().bold());  // a bold time would not fit its column
    QCOMPARE(list.CellText(60, 1), QString("0%"));
    QVERIFY(!list.RowEnabled(60));
    QCOMPARE(list.item(0, 1)->foreground().color(), grey);
    p->window->OnStart();  // pause: still the active task
    QVERIFY(list.item(60, 1)->font().bold());
    p->window->OnStop();
    QVERIFY(!list.item(60, 1)->font().bold());
    QCOMPARE(list.item(60, 1)->foreground().color(), normal);
  }

  // "重新开始" returns done and failed tasks to new (times and reason cleared, probed again),
  // "打开所在文件夹" opens the output's folder, Delete deletes the selection.
  void rowMenuAndDeleteKey() {
    auto p = Make();
    DSTranscodeConfig& failed = p->Add("a.avi", TaskFailed);
    failed.errorText = u"源文件读取错误";
    failed.startTime.wYear = failed.endTime.wYear = 2026;
    failed.startTime.wHour = failed.endTime.wHour = 9;
    DSTranscodeConfig& waiting = p->Add("b.avi", TaskWaiting);
    p->Add("c.avi", TaskWaiting).dstPath = u"/nonexistent/folder/c.orx";
    p->window->Initialise();
    XListCtrl& list = p->List();

    const auto menuOf = [&](int row) {
      p->Select(row);
      auto menu = std::make_unique<QMenu>();
      p->window->FillRowMenu(*menu);
      return menu;
    };
    auto menu = menuOf(1);
    QCOMPARE(menu->actions()[0]->text(), Utf("重新开始"));
    QCOMPARE(menu->actions()[1]->text(), Utf("打开所在文件夹"));
    QVERIFY(!menu->actions()[0]->isEnabled());  // a waiting task has nothing to retry
    menu->actions()[1]->trigger();
    QCOMPARE(log_.openedFolders, QStringList{p->folder.path()});
    menuOf(2)->actions()[1]->trigger();  // a folder that is not there opens nothing
    QCOMPARE(log_.openedFolders.size(), 1);
    QCOMPARE(log_.messages, QStringList{Utf("文件夹不存在：/nonexistent/folder")});

    menu = menuOf(0);
    QVERIFY(menu->actions()[0]->isEnabled());
    menu->actions()[0]->trigger();
    QVERIFY(failed.errorText.empty());
    QVERIFY(!IsTimeSet(failed.startTime) && !IsTimeSet(failed.endTime));
    QVERIFY(RunUntil([&] { return p->window->ProbesPending() == 0; }, 5000));
    QCOMPARE(failed.state, int32_t{TaskWaiting});  // probed again
    QVERIFY(list.RowEnabled(0));
    QCOMPARE(list.CellText(0, 9), QString());
    QCOMPARE(list.item(0, 9)->toolTip(), QString());
    QCOMPARE(list.CellText(0, 4), QString());
    QCOMPARE(p->window->findChild<QLabel*>("1012")->text(), Utf("任务总数:3   已完成:0  失败:0"));
    TaskList saved;
    QVERIFY(LoadTaskList(p->folder.path().toStdU16String(), saved));
    QVERIFY(saved[0].errorText.empty());

    // Delete: an idle task goes at once; the running one asks first.
    p->Select(1);
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(p->tasks->size(), size_t{2});
    QVERIFY(log_.questions.isEmpty());
    for (size_t i = 0; i < p->tasks->size(); ++i) QVERIFY(&(*p->tasks)[i] != &waiting);
    p->scheduler->StartNext();
    p->Select(0);
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(log_.questions, QStringList{Utf("删除任务|是否删除正在进行或暂停的任务?")});
    QCOMPARE(p->tasks->size(), size_t{2});
  }

  // The end notification counts what this run did, not the whole list.
  void theEndNotificationCountsThisRun() {
    auto p = Make();
    p->scheduler->SetPacing({50, 50, 50, 50});
    p->Add("old-done.mp4", TaskDone);
    p->Add("old-failed.mp4", TaskFailed).errorText = u"未知错误";
    p->Add("a.avi", TaskWaiting);
    p->Add("b.avi", TaskWaiting);
    p->window->Initialise();
    p->window->OnStart();
    QVERIFY(RunUntil([&] { return engine_.last != nullptr; }, 5000));
    engine_.script.prepareOk = false;  // the second task fails
    engine_.last->reportState = TaskDone;
    QVERIFY(RunUntil([&] { return log_.notifications > 0; }, 10000));
    QCOMPARE(log_.notifiedDone, 1);
    QCOMPARE(log_.notifiedFailed, 1);
    // A second run counts from zero again.
    p->Add("c.avi", TaskWaiting);
    p->window->FillList();
    engine_.script.prepareOk = true;
    p->window->OnStart();
    QVERIFY(RunUntil([&] { return engine_.last != nullptr; }, 5000));
    engine_.last->reportState = TaskDone;
    QVERIFY(RunUntil([&] { return log_.notifications > 1; }, 10000));
    QCOMPARE(log_.notifiedDone, 1);
    QCOMPARE(log_.notifiedFailed, 0);
  }

  // Added files are probed on a background thread at once: a refused source shows its
  // reason before any run. Files that plainly hold no video are not added. A task removed
  // while its probe runs is left alone by the late result.
  void addedFilesAreProbedAtOnce() {
    std::atomic<bool> release{true};
    log_ = HookLog();
    Program p(log_, engine_.Factory(), [&](DSTranscodeConfig& task) {
      QElapsedTimer clock;
      clock.start();
      while (!release && clock.elapsed() < 5000) QThread::msleep(2);
      if (task.srcPath.ends_with(u".mp3")) {
        task.state = TaskFailed;
        task.errorText = u"不支持源文件视频格式";
        return false;
      }
      task.state = TaskWaiting;
      return true;
    });
    p.window->Initialise();
    QTemporaryDir media;
    QStringList paths;
    for (const char* name : {"movie.mkv", "song.mp3", "movie.srt", "cover.JPG", "notes.txt"}) {
      QFile(media.path() + "/" + name).open(QIODevice::WriteOnly);
      paths << media.path() + "/" + name;
    }
    p.window->AddPaths(paths);
    QCOMPARE(p.tasks->size(), size_t{2});
    QVERIFY(RunUntil([&] { return p.window->ProbesPending() == 0; }, 5000));
    XListCtrl& list = p.List();
    QCOMPARE((*p.tasks)[0].state, int32_t{TaskWaiting});
    QCOMPARE(list.CellText(1, 1), Utf("失败"));
    QCOMPARE(list.CellText(1, 9), Utf("不支持源文件视频格式"));
    QVERIFY(!list.RowEnabled(1));
    QCOMPARE(p.window->findChild<QLabel*>("1012")->text(), Utf("任务总数:2   已完成:0  失败:1"));

    release = false;
    QFile(media.path() + "/late.avi").open(QIODevice::WriteOnly);
    p.window->AddPaths({media.path() + "/late.avi"});
    QCOMPARE(p.window->ProbesPending(), 1);
    p.Select(2);
    p.window->OnDelete();
    release = true;
    QVERIFY(RunUntil([&] { return p.window->ProbesPending() == 0; }, 5000));
    QCOMPARE(p.tasks->size(), size_t{2});
    QCOMPARE(list.rowCount(), 2);
  }

  // A preview that cannot be built fails the task with its reason; no dialog opens.
  void aFailedPreviewBuildFailsTheTask() {
    log_ = HookLog();
    Program p(log_, engine_.Factory(), nullptr, [](WindowHooks& hooks) {
      hooks.configureTask = [](QWidget*, DSTranscodeConfig& task) {
        task.errorText = u"不支持的源文件格式";
        return false;
      };
    });
    DSTranscodeConfig& task = p.Add("a.webm", TaskWaiting);
    p.window->Initialise();
    p.Select(0);
    p.window->OnConfigure();
    QCOMPARE(task.state, int32_t{TaskFailed});
    QCOMPARE(log_.messages, QStringList{Utf("不支持的源文件格式")});
    QCOMPARE(p.List().CellText(0, 1), Utf("失败"));
    QCOMPARE(p.List().CellText(0, 9), Utf("不支持的源文件格式"));
    QVERIFY(!p.List().RowEnabled(0));
    TaskList saved;
    QVERIFY(LoadTaskList(p.folder.path().toStdU16String(), saved));
    QCOMPARE(saved[0].state, int32_t{TaskFailed});
  }

  // A real WebM source (no splitter for it among the components): probing takes it, but
  // "配置任务" cannot build its preview; the task fails with the reason, no dialog opens.
  void aSourceWithoutPreviewFailsOnConfigure() {
    QTemporaryDir media;
    const QString clip = media.path() + "/clip.webm";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=640x480:rate=25:duration=2", "-c:v", "libvpx", "-deadline", "realtime",
                            "-cpu-used", "8", "-b:v", "2500k", clip});
    QVERIFY(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);
    std::vector<RegistrationEntry> registered;
    QVERIFY(!RegisterComponents(registered, QString(ORX_BIN_DIR).toStdU16String()));
    log_ = HookLog();
    Program p(log_, EngineTranscoderFactory(), ProbeTask);
    p.window->Initialise();
    p.window->AddPaths({clip});
    QVERIFY(RunUntil([&] { return p.window->ProbesPending() == 0; }, 30000));
    DSTranscodeConfig& task = (*p.tasks)[0];
    QVERIFY2(task.state == TaskWaiting, qPrintable(QString::fromStdU16String(task.errorText)));
    bool opened = false;
    QObject scope;  // the check goes with this test when no dialog ran its loop
    QTimer::singleShot(0, &scope, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        opened = true;
        modal->close();
      }
    });
    p.Select(0);
    p.window->OnConfigure();
    QVERIFY(!opened);
    QCOMPARE(task.state, int32_t{TaskFailed});
    QVERIFY(!task.errorText.empty());
    QCOMPARE(log_.messages, QStringList{QString::fromStdU16String(task.errorText)});
    QCOMPARE(p.List().CellText(0, 9), QString::fromStdU16String(task.errorText));
  }

  // The file choosers start in the home folder, not the program folder (the current
  // directory), and then in the folder last used.
  void fileChoosersStartAtHomeThenTheLastFolder() {
    auto p = Make();
    QTemporaryDir last;
    const WindowHooks hooks = DefaultWindowHooks();
    // Waits for the chooser to be the modal window, reads its folder and cancels it; any
    // other modal window is closed after 20 s, so nothing waits for ever.
    const auto startFolder = [](const std::function<void()>& open) {
      QString shown;
      QTimer poll;
      QElapsedTimer clock;
      clock.start();
      QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
          shown = dialog->directory().absolutePath();
          dialog->reject();
        } else if (modal && clock.elapsed() > 20000) {
          modal->close();
        }
      });
      poll.start(20);
      open();
      return shown;
    };
    QVERIFY(QDir::currentPath() != QDir::homePath());
    QCOMPARE(startFolder([&] { hooks.chooseFiles(p->window.get()); }), QDir::homePath());
    LastUsedFolder() = last.path();
    QCOMPARE(startFolder([&] { hooks.chooseFolder(p->window.get()); }), last.path());
    QCOMPARE(startFolder([&] { Choosers().openFile(p->window.get(), "*.png"); }), last.path());
  }

  // The program itself: started from a foreign folder it works in its own folder (a large
  // "DebugLog.txt" of the foreign folder survives), and a second start ends at once with 0.
  void programStartsOnceInItsOwnFolder() {
    QTemporaryDir foreign;
    QFile planted(foreign.path() + "/DebugLog.txt");
    QVERIFY(planted.open(QIODevice::WriteOnly));
    QVERIFY(planted.resize(11 * 1024 * 1024));
    planted.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", config_.path());
    env.insert("XDG_RUNTIME_DIR", foreign.path());
    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(foreign.path());
    first.start(QString(ORX_BIN_DIR) + "/Transcoder");
    QVERIFY(first.waitForStarted(10000));
    QVERIFY(!first.waitForFinished(3000));  // the window is open
    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(foreign.path());
    second.start(QString(ORX_BIN_DIR) + "/Transcoder");
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
    QCOMPARE(QFileInfo(foreign.path() + "/DebugLog.txt").size(), qint64(11 * 1024 * 1024));
    QVERIFY(!QFileInfo::exists(foreign.path() + "/OrxTranscoder.lst"));
  }
};

// The codec libraries that the plugin files pull in (libavformat's network and codec
// dependencies) allocate in their load-time initialisers and are never unloaded; the leak
// checker of sanitizer runs must not count those against this program. The suppression
// needs whole allocation stacks (the fast unwinder stops inside those libraries).
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char** argv) {
  return orxtest::RunQtTest(argc, argv, [&] {
    // The program's UI thread initialises COM before any graph exists; so does this one.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status;
    {
      TranscoderWindowTest test;
      status = QTest::qExec(&test, argc, argv);
    }
    CoUninitialize();
    return status;
  });
}

#include "TranscoderWindowTest.moc"
