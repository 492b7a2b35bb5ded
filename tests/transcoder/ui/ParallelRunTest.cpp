// Several tasks at once in the main window ("同时转码任务数" above 1), offscreen: the setting in
// the global settings dialog, the start/pause/stop commands on the selected or on all tasks
// (scripted transcoders), and real tasks run side by side in worker processes
// (orx-transcode --worker of the build's program folder): two at once to "完成" with both
// rows moving, the stop of one leaving the other running, and a worker killed by SIGKILL
// failing its row alone; "预览" of the selected task in a worker (red and blue sources of
// different sizes show whose pictures arrive), following the selection and closing with
// the task's end or its worker's death, with no descriptor or mapping left behind.
//
// The workers read the registry store from its default place, so the store is put there
// (XDG_CONFIG_HOME) for this process and its workers alike. With ORX_SCREENSHOT set, the
// window with two running rows is saved to that PNG file.
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SchedulerGroup.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/ui/CGlobalCfg.h"
#include "transcoder/ui/CTranscoderDlg.h"
#include "transcoder/ui/XListCtrl.h"
#include "transcoder/videoui/CPrevWin.h"
#include "transcoder/workers/PreviewRing.h"
#include "transcoder/workers/WorkerTranscoder.h"

#include "tests/support/QtTestMain.h"
#include "tests/transcoder/scheduler/FakeTranscoder.h"
#include "tests/transcoder/ui/WindowFixture.h"

#include "platform/com/Com.h"
#include "platform/kernel/CpuBudget.h"
#include "platform/registry/Registry.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <memory>

namespace {

// The window's own preview hooks: the runs here attach the real preview of a task.
void OwnPreview(WindowHooks& hooks) {
  // All four from one set: they share the one preview window that set makes.
  const WindowHooks real = DefaultWindowHooks();
  hooks.attachPreview = real.attachPreview;
  hooks.closePreview = real.closePreview;
  hooks.openPreview = real.openPreview;
  hooks.previewIsOpen = real.previewIsOpen;
}

bool Waiting(DSTranscodeConfig& task) {
  task.state = TaskWaiting;
  return true;
}

// Descriptors of preview rings this process holds open.
int RingFds() {
  int count = 0;
  for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::NoDotAndDotDot))
    count += fd.symLinkTarget().contains("orx-preview");
  return count;
}

// Preview rings this process has mapped.
int RingMappings() {
  QFile maps("/proc/self/maps");
  if (!maps.open(QIODevice::ReadOnly)) return -1;
  return int(maps.readAll().count("orx-preview"));
}

enum class Colour { Red, Blue, Other };
// The colour of a picture's centre.
Colour CentreColour(const QImage& picture) {
  if (picture.isNull()) return Colour::Other;
  const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
  if (c.red() > 150 && c.green() < 110 && c.blue() < 110) return Colour::Red;
  if (c.blue() > 150 && c.red() < 110 && c.green() < 110) return Colour::Blue;
  return Colour::Other;
}

// The size of the pictures a worker publishes for a task.
QSize RingSize(const DSTranscodeConfig& task) {
  const QSize output = CPrevWin::PreviewSize(task);
  int w = 0, h = 0;
  preview_ring::FitSize(output.width(), output.height(), w, h);
  return {w, h};
}

// Partial outputs left in a folder.
QStringList Temporaries(const QString& folder) { return QDir(folder).entryList({"*.!rx"}, QDir::Files); }

}  // namespace

class ParallelRunTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir config_;
  QTemporaryDir media_;
  bool haveMedia_ = false;
  bool haveColours_ = false;
  HookLog log_;
  FakeEngine engine_;

  // Every question answered yes, the shutdown countdown cancelled (the window stays).
  void Answering() {
    log_ = HookLog();
    log_.answerYes = true;
    log_.countdownEnds = false;
  }

  std::unique_ptr<Program> Scripted() {
    Answering();
    engine_.script = FakeScript();
    TranscoderFactory fake = engine_.Factory();
    return std::make_unique<Program>(log_, fake, Waiting, OwnPreview, [fake](int) { return fake; });
  }

  // Workers of the build's program folder; the real probe.
  std::unique_ptr<Program> WithWorkers() {
    Answering();
    const std::string worker = QString(ORX_BIN_DIR "/orx-transcode").toStdString();
    return std::make_unique<Program>(log_, TranscoderFactory(), ProbeTask, OwnPreview, [worker](int threads) {
      return WorkerTranscoderFactory(WorkerLaunch{worker, threads});
    });
  }

  // Adds the two sources and starts a run of two at once; true once both rows show a percent.
  bool StartTwo(Program& p, const QStringList& names = {"one.mp4", "two.mkv"}) {
    for (const QString& name : QDir(media_.path()).entryList({"*.orx"}, QDir::Files))
      QFile::remove(media_.path() + "/" + name);
    p.window->Initialise();  // reads the stored setting
    Settings().SimultaneousTasks = 2;
    p.window->AddPaths({media_.path() + "/" + names[0], media_.path() + "/" + names[1]});
    if (p.tasks->size() != 2) return false;
    p.window->OnStart();
    return RunUntil([&] { return p.Running() == 2 && p.RowShowsPercent(0) && p.RowShowsPercent(1); }, 60000);
  }

 private slots:
  void initTestCase() {
    // The workers find the store where this process puts it.
    qputenv("XDG_CONFIG_HOME", (config_.path() + "/xdg").toUtf8());
    SetRegistryStoreDirectory((config_.path() + "/xdg/orx-transcoder/registry").toStdString());
    Settings() = SettingsStore();
    const auto ffmpeg = [&](const QStringList& args) {
      QProcess process;
      process.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args);
      return process.waitForFinished(60000) && process.exitCode() == 0;
    };
    // 480 lines of H.264 at a constant 1200 kbit/s (the smallest quality level), long enough
    // that a re-encode takes several polls of a second.
    const QStringList video{"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=12"};
    const QStringList h264{"-c:v",     "libx264", "-preset",      "ultrafast",
                           "-pix_fmt", "yuv420p", "-b:v",         "1200k",
                           "-minrate", "1200k",   "-maxrate",     "1200k",
                           "-bufsize", "1200k",   "-x264-params", "nal-hrd=cbr:force-cfr=1"};
    haveMedia_ = ffmpeg(video + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=12"} +
                        h264 + QStringList{"-c:a", "aac", "-shortest", media_.path() + "/one.mp4"}) &&
                 ffmpeg(video + h264 + QStringList{media_.path() + "/two.mkv"});
    // Plain colours under noise (so that encoding them takes a while) at two sizes.
    const auto colour = [&](const char* source, const QString& name) {
      return ffmpeg(QStringList{"-f", "lavfi", "-i", source, "-vf", "noise=alls=12:allf=t"} + h264 +
                    QStringList{media_.path() + "/" + name});
    };
    haveColours_ = colour("color=c=red:size=720x480:rate=25:duration=60", "red.mp4") &&
                   colour("color=c=blue:size=640x480:rate=25:duration=60", "blue.mkv");
    std::vector<RegistrationEntry> registered;
    QVERIFY(!RegisterComponents(registered, QString(ORX_BIN_DIR).toStdU16String()));
  }

  void cleanup() { Settings().SimultaneousTasks = 1; }

  // The setting: 1 to the usable CPUs, 1 at first, stored by "确定" only.
  void settingInTheGlobalDialog() {
    Settings() = SettingsStore();
    CGlobalCfg dialog(nullptr, {}, [](QWidget*, const QString&, const QString&) {});
    auto* count = dialog.findChild<QSpinBox*>("SimultaneousTasks");
    QVERIFY(count);
    QCOMPARE(count->value(), 1);
    QCOMPARE(count->minimum(), 1);
    QCOMPARE(count->maximum(), UsableCpuCount());
    count->setValue(UsableCpuCount());
    dialog.findChild<QPushButton*>("2")->click();  // cancelled: nothing stored
    SettingsStore stored;
    LoadSimultaneousTasks(stored);
    QCOMPARE(stored.SimultaneousTasks, 1u);
    CGlobalCfg second(nullptr, {}, [](QWidget*, const QString&, const QString&) {});
    second.findChild<QSpinBox*>("SimultaneousTasks")->setValue(2);
    second.OnOk();
    LoadSimultaneousTasks(stored);
    QCOMPARE(stored.SimultaneousTasks, 2u);
    // A stored value beyond the CPUs (another machine's) is used as the CPUs.
    QCOMPARE(SimultaneousTaskCount(0), 1);
    QCOMPARE(SimultaneousTaskCount(100000), UsableCpuCount());
    Settings().SimultaneousTasks = 1;
    SaveSimultaneousTasks();
  }

  // With 1, "开始" starts the scheduler as ever and the group stays idle.
  void oneAtATimeUsesTheScheduler() {
    engine_ = FakeEngine();
    auto p = Scripted();
    p->window->Initialise();
    p->Add("a.avi");
    p->Add("b.avi");
    p->window->FillList();
    p->window->OnStart();
    QCOMPARE(p->scheduler->TimerInterval(NextTimer), kStartDelayMs);
    QVERIFY(p->group->Idle());
    QVERIFY(RunUntil([&] { return p->scheduler->CurrentTask() != nullptr; }, 5000));
    QCOMPARE(engine_.maxLive, 1);
    QVERIFY(p->Button("1007")->toolTip().isEmpty());
    p->window->OnStop();
  }

  // The commands of a run of two: on the selected running task, or on all.
  void commandsActOnTheSelectedTaskOrOnAll() {
    const int cpus = UsableCpuCount();
    if (cpus < 2) QSKIP("one usable CPU: one task at a time only");
    engine_ = FakeEngine();
    auto p = Scripted();
    p->window->Initialise();
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) p->Add(name);
    p->window->FillList();
    Settings().SimultaneousTasks = 2;
    p->window->OnStart();
    QVERIFY(!p->group->Idle());
    QVERIFY(RunUntil([&] { return p->Running() == 2; }, 5000));
    QCOMPARE(p->scheduler->CurrentTask(), nullptr);
    QCOMPARE(engine_.maxLive, 2);
    QCOMPARE(p->Button("1007")->text(), Utf("暂停"));
    QVERIFY(p->Button("1007")->toolTip().contains(Utf("全部")));
    const DSTranscodeConfig* first = &(*p->tasks)[0];
    const DSTranscodeConfig* second = &(*p->tasks)[1];
    QVERIFY(p->group->SchedulerOf(*first) && p->group->SchedulerOf(*second));

    // The selected one alone pauses and resumes.
    p->Select(0);
    QVERIFY(p->Button("1008")->toolTip().contains(Utf("选中")));
    p->window->OnStart();
    QCOMPARE(first->state, int32_t{TaskPaused});
    QCOMPARE(p->List().CellText(0, 1), Utf("暂停"));
    QCOMPARE(p->group->SchedulerOf(*second)->RunState(), int32_t{RunRunning});
    QCOMPARE(p->Button("1007")->text(), Utf("开始"));  // for the selected, paused task
    p->List().clearSelection();
    QCOMPARE(p->Button("1007")->text(), Utf("暂停"));  // another one runs
    // None selected: all pause, then all resume.
    p->window->OnStart();
    QCOMPARE(second->state, int32_t{TaskPaused});
    QVERIFY(!p->group->AnyRunning());
    QCOMPARE(p->Button("1007")->text(), Utf("开始"));
    p->window->OnStart();
    QCOMPARE(first->state, int32_t{TaskRunning});
    QCOMPARE(second->state, int32_t{TaskRunning});

    // Stopping the selected task: it waits again and is not taken up again in this run;
    // its scheduler goes on with the third task.
    p->Select(0);
    p->window->OnStop();
    QCOMPARE(first->state, int32_t{TaskWaiting});
    QCOMPARE(p->List().CellText(0, 1), QString());
    QVERIFY(p->List().RowEnabled(0));
    QCOMPARE(second->state, int32_t{TaskRunning});
    QVERIFY(RunUntil([&] { return p->group->SchedulerOf((*p->tasks)[2]) != nullptr; }, 5000));
    QVERIFY(!p->group->SchedulerOf(*first));
    QCOMPARE(log_.notifications, 0);

    // Deleting a running task stops it alone.
    p->Select(2);
    p->window->OnDelete();
    QCOMPARE(p->tasks->size(), size_t{2});
    QCOMPARE(second->state, int32_t{TaskRunning});
    QVERIFY(p->group->SchedulerOf(*second));

    // None selected: everything stops, and no shutdown check follows a stop.
    p->List().clearSelection();
    p->window->OnStop();
    QVERIFY(RunUntil([&] { return p->group->Idle(); }, 1000));
    for (size_t i = 0; i < p->tasks->size(); ++i) QCOMPARE((*p->tasks)[i].state, int32_t{TaskWaiting});
    QTest::qWait(300);
    QCOMPARE(log_.notifications, 0);
    QCOMPARE(p->Button("1007")->text(), Utf("开始"));
    QCOMPARE(engine_.live, 0);
  }

  // Two real tasks in two workers at once, to "完成", both rows moving; the shutdown check
  // comes once, after both.
  void twoTasksRunSideBySideToDone() {
    if (!haveMedia_) QSKIP("ffmpeg could not make the sources");
    if (UsableCpuCount() < 2) QSKIP("one usable CPU");
    auto p = WithWorkers();
    p->window->findChild<QCheckBox*>("1013")->setChecked(true);
    QVERIFY(StartTwo(*p));
    const QString shot = QString::fromUtf8(qgetenv("ORX_SCREENSHOT"));
    bool shotTaken = shot.isEmpty();
    // Each row's percent while it runs, and how often both ran at once. (Whether both rows
    // also move within the time they overlap is up to the machine's scheduler: on a loaded
    // one a worker can sit at 0 % while the other runs to its end.)
    QSet<QString> seen[2];
    int bothRunning = 0;
    QVERIFY(RunUntil(
        [&] {
          for (int row = 0; row < 2; ++row)
            if (p->RowShowsPercent(row)) seen[row] << p->List().CellText(row, 1);
          if (p->RowShowsPercent(0) && p->RowShowsPercent(1)) {
            ++bothRunning;
            if (!shotTaken && p->List().CellText(0, 1) != "0%" && p->List().CellText(1, 1) != "0%") {
              p->window->resize(1000, 260);
              QCoreApplication::processEvents();
              shotTaken = p->window->grab().save(shot);
            }
          }
          return log_.notifications > 0;
        },
        240000));
    QVERIFY(bothRunning > 0);
    QVERIFY(shotTaken);
    QVERIFY2(seen[0].size() >= 2 && seen[1].size() >= 2, "each row's percent moved while it ran");
    for (int row = 0; row < 2; ++row) {
      QVERIFY2(p->List().CellText(row, 1) == Utf("完成"), qPrintable(p->List().CellText(row, 9)));
      QVERIFY(QFileInfo(p->List().CellText(row, 3)).size() > 0);
    }
    QCOMPARE(log_.notifications, 1);
    QCOMPARE(log_.notifiedDone, 2);
    QCOMPARE(log_.countdowns, 1);
    QVERIFY(log_.allEndedAtCountdown);
    QCOMPARE(p->window->findChild<QLabel*>("1012")->text(), Utf("任务总数:2   已完成:2  失败:0"));
    QCOMPARE(p->Button("1007")->text(), Utf("开始"));
    QVERIFY(!p->Button("1009")->isEnabled());
    QVERIFY(Temporaries(media_.path()).isEmpty());
    // The task log: each task's description and its end together, one entry after the other.
    QFile logFile(QString::fromStdU16String(p->group->Schedulers().front()->LogPath()));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = logFile.readAll();
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    // (What comes before the first entry is the start's report on the components.)
    const QStringList entries = text.mid(text.indexOf(Utf("源文件:"))).split(Utf("源文件:"), Qt::SkipEmptyParts);
    QCOMPARE(entries.size(), 2);
    for (const QString& entry : entries) {
      QCOMPARE(entry.count(Utf("转码结果:成功")), 1);
      QVERIFY(entry.startsWith(media_.path()));
    }
  }

  // Stopping one running task leaves the other running to "完成"; the stopped one waits.
  void stopOfOneLeavesTheOtherRunning() {
    if (!haveMedia_) QSKIP("ffmpeg could not make the sources");
    if (UsableCpuCount() < 2) QSKIP("one usable CPU");
    auto p = WithWorkers();
    QVERIFY(StartTwo(*p));
    p->Select(0);
    p->window->OnStop();
    QCOMPARE((*p->tasks)[0].state, int32_t{TaskWaiting});
    QVERIFY(p->group->SchedulerOf((*p->tasks)[1]));
    QVERIFY(RunUntil([&] { return log_.notifications > 0; }, 240000));
    QCOMPARE(p->List().CellText(1, 1), Utf("完成"));
    QCOMPARE((*p->tasks)[0].state, int32_t{TaskWaiting});
    QCOMPARE(log_.notifiedDone, 1);
    QVERIFY(Temporaries(media_.path()).isEmpty());
  }

  // "预览" shows the selected task's pictures from its worker, switches with the selection,
  // and closes when its worker dies or its task ends; nothing of the ring stays open.
  void previewShowsTheSelectedWorkersPictures() {
    if (!haveColours_) QSKIP("ffmpeg could not make the sources");
    if (UsableCpuCount() < 2) QSKIP("one usable CPU");
    auto p = WithWorkers();
    QVERIFY(StartTwo(*p, {"red.mp4", "blue.mkv"}));
    const DSTranscodeConfig& red = (*p->tasks)[0];
    const DSTranscodeConfig& blue = (*p->tasks)[1];
    QPushButton* preview = p->Button("1009");
    QVERIFY(!preview->isEnabled());  // nothing selected
    p->Select(0);
    QVERIFY(RunUntil([&] { return preview->isEnabled(); }, 5000));
    // A worker has pictures to offer once its graph runs: its row has moved past 0%.
    QVERIFY(RunUntil([&] { return p->RowShowsPercent(0) && p->List().CellText(0, 1) != "0%"; }, 60000));
    p->window->OnPreview();
    auto* window = p->window->findChild<CPrevWin*>("Preview");
    QVERIFY(window && window->IsOpen());
    QCOMPARE(RingMappings(), 1);
    QCOMPARE(RingFds(), 0);  // mapped, and the descriptor closed at once
    const auto shows = [&](Colour colour, QSize size) {
      return RunUntil(
          [&] {
            const QImage picture = window->Picture();
            return CentreColour(picture) == colour && picture.size() == size;
          },
          20000);
    };
    QVERIFY2(shows(Colour::Red, RingSize(red)), "the red task's pictures");
    // Another running task selected: the open window shows its pictures instead.
    p->Select(1);
    QVERIFY2(shows(Colour::Blue, RingSize(blue)), "the blue task's pictures");
    QVERIFY(window->IsOpen());
    QVERIFY(RingSize(red) != RingSize(blue));
    QCOMPARE(RingMappings(), 1);  // the red task's ring is gone

    // Its worker killed: the row fails, the window closes, the ring is let go.
    auto* worker = dynamic_cast<WorkerTranscoder*>(p->group->SchedulerOf(blue)->CurrentTranscoder());
    QVERIFY(worker);
    QCOMPARE(kill(worker->WorkerPid(), SIGKILL), 0);
    QVERIFY(RunUntil([&] { return !window->IsOpen(); }, 30000));
    QCOMPARE(blue.state, int32_t{TaskFailed});
    QVERIFY(!preview->isEnabled());
    QCOMPARE(RingMappings(), 0);

    // The red task's preview again, until its task ends: the window closes with it.
    QVERIFY(red.state == TaskRunning);
    p->Select(0);
    QVERIFY(RunUntil([&] { return preview->isEnabled(); }, 5000));
    p->window->OnPreview();
    QVERIFY(window->IsOpen());
    QVERIFY(shows(Colour::Red, RingSize(red)));
    QVERIFY(RunUntil([&] { return log_.notifications > 0; }, 240000));
    QCOMPARE(p->List().CellText(0, 1), Utf("完成"));
    QVERIFY(!window->IsOpen());
    QVERIFY(!preview->isEnabled());
    QCOMPARE(RingMappings(), 0);
    QCOMPARE(RingFds(), 0);
  }

  // A worker killed by SIGKILL fails its own row with the reason; the other task finishes.
  void killedWorkerFailsOnlyItsRow() {
    if (!haveMedia_) QSKIP("ffmpeg could not make the sources");
    if (UsableCpuCount() < 2) QSKIP("one usable CPU");
    auto p = WithWorkers();
    QVERIFY(StartTwo(*p));
    auto* worker = dynamic_cast<WorkerTranscoder*>(p->group->SchedulerOf((*p->tasks)[0])->CurrentTranscoder());
    QVERIFY(worker && worker->WorkerPid() > 0);
    QCOMPARE(kill(worker->WorkerPid(), SIGKILL), 0);
    QVERIFY(RunUntil([&] { return log_.notifications > 0; }, 240000));
    QCOMPARE(p->List().CellText(0, 1), Utf("失败"));
    QVERIFY2(p->List().CellText(0, 9).contains("SIGKILL"), qPrintable(p->List().CellText(0, 9)));
    QCOMPARE(p->List().CellText(1, 1), Utf("完成"));
    QCOMPARE(log_.notifiedDone, 1);
    QCOMPARE(log_.notifiedFailed, 1);
    QVERIFY(Temporaries(media_.path()).isEmpty());
  }
};

ORX_QTEST_MAIN(ParallelRunTest)

#include "ParallelRunTest.moc"
