// The windows that show video, on real graphs of the component plugins: the configuration
// dialog playing its preview with a logo and a declaration burnt in, and the preview window
// of a running re-encode, a window-modal child above its owner while it is open (also when
// the owner runs modally, as the main window does). Closing either stops its graph and
// detaches the widget.
#include "transcoder/settings/CTskCfg.h"
#include "transcoder/settings/CfgTabCtrl.h"
#include "transcoder/settings/ConfigPage.h"
#include "transcoder/videoui/CPrevWin.h"
#include "transcoder/videoui/VideoSurfaceWidget.h"

// moc cannot read the standard library headers the engine pulls in.
#ifndef Q_MOC_RUN
#include "tests/support/QtTestMain.h"
#include "tests/support/RunProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/transcoder/engine/RegisteredComponents.h"
#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/engine/LossyTranscoder.h"
#include "transcoder/engine/PreviewBridge.h"
#include "transcoder/engine/PreviewTaskConfig.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/tasks/SourceProbe.h"

#include "platform/com/Com.h"
#include "platform/kernel/WString.h"
#include "platform/registry/Registry.h"
#endif

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTabBar>
#include <QWindow>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace {

// A transcoder that the scheduler would show as running, never prepared.
class RunningTranscoder : public LossyTranscoder {
 public:
  explicit RunningTranscoder(const DSTranscodeConfig& task) : LossyTranscoder(task) { state = TaskRunning; }
};

bool IsGreen(QRgb c) { return qGreen(c) > 180 && qRed(c) < 90 && qBlue(c) < 90; }

void SaveScreenshot(QWidget* widget, const char* name) {
  const QByteArray dir = qgetenv("ORX_SCREENSHOT_DIR");
  if (!dir.isEmpty()) widget->grab().save(QString::fromUtf8(dir) + "/" + name);
}

}  // namespace

class PreviewWindowsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<RegisteredComponents> components_;
  TempFolder out_;

  DSTranscodeConfig Task(const char* output,
                         const std::filesystem::path& source = std::filesystem::path(ORX_FIXTURES_DIR) /
                                                               "mp4_h264_aac_1280x720.mp4") {
    DSTranscodeConfig task;
    task.InitForSource(Utf8ToWide(source.string()));
    if (!ProbeTask(task)) qWarning("probe failed: %s", WideToUtf8(task.errorText).c_str());
    task.dstPath = out_.Wide(output);
    task.videoEncoder = EncoderH264;
    task.videoParams = MakeVideoParams(EncoderH264, 0);
    task.videoParams->width = 320;
    task.videoParams->height = 180;
    task.videoParams->bitrateKbps = 400;
    return task;
  }

 private slots:
  void initTestCase() {
    components_ = std::make_unique<RegisteredComponents>();
    QVERIFY(components_->Registered());
  }
  void cleanupTestCase() { components_.reset(); }

  void previewSize_data() {
    QTest::addColumn<int>("encoder");
    QTest::addColumn<bool>("params");
    QTest::addColumn<QSize>("size");
    QTest::newRow("640 x 360 less 16 + 16") << int(EncoderH264) << true << QSize(608, 360);
    QTest::newRow("VP8 the same") << int(EncoderVP8) << true << QSize(608, 360);
    QTest::newRow("no parameters: the minimum") << int(EncoderH264) << false << QSize(32, 32);
    QTest::newRow("no encoder: the minimum") << int(EncoderNone) << true << QSize(32, 32);
  }
  void previewSize() {
    QFETCH(int, encoder);
    QFETCH(bool, params);
    QFETCH(QSize, size);
    DSTranscodeConfig task;
    task.videoEncoder = encoder;
    if (params) {
      task.videoParams = MakeVideoParams(EncoderH264);
      task.videoParams->width = 640;
      task.videoParams->height = 360;
    }
    task.cropRect = {16, 0, 16, 0};
    QCOMPARE(CPrevWin::PreviewSize(task), size);
  }

  void fitToScreen_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("size");
    QTest::newRow("fits: kept") << QSize(320, 180) << QSize(1920, 1080) << QSize(320, 180);
    QTest::newRow("720p on 1024 x 768: width bound") << QSize(1280, 720) << QSize(1024, 768) << QSize(960, 540);
    QTest::newRow("1080p on 800 x 600") << QSize(1920, 1080) << QSize(800, 600) << QSize(736, 414);
    QTest::newRow("tall picture: height bound") << QSize(2000, 3000) << QSize(1920, 1080) << QSize(677, 1016);
    QTest::newRow("tiny screen: the minimum") << QSize(1280, 720) << QSize(40, 40) << QSize(32, 32);
  }
  void fitToScreen() {
    QFETCH(QSize, picture);
    QFETCH(QSize, available);
    QFETCH(QSize, size);
    QCOMPARE(CPrevWin::FitToScreen(picture, available), size);
  }

  // A transcoder that has no bridge (not prepared here, or its encoder had no usable
  // preview pin) opens nothing and leaves the owner enabled.
  void aTranscoderWithoutABridgeOpensNothing() {
    QWidget owner;
    CPrevWin window;
    QVERIFY(!window.OpenPreview(&owner));
    RunningTranscoder transcoder(Task("nobridge.orx"));
    window.AttachTranscoder(&transcoder);
    QVERIFY(!window.CanPreview());
    QVERIFY(!window.OpenPreview(&owner));
    QVERIFY(owner.isEnabled());
    window.ClosePreview();
    QCOMPARE(window.Transcoder(), nullptr);
  }

  // The owner runs modally, as the main window does: the preview opens above it as its
  // window-modal child, shows pictures, and its close box (a close request to the native
  // window) closes it and frees the owner again.
  void thePreviewWindowShowsARunningReencode() {
    // 12 s of pictures: the 2 s fixture can be encoded to its end on a loaded machine before
    // the window has opened and shown ten of them.
    const std::filesystem::path source = out_.Path() / "long.mp4";
    QCOMPARE(
        orxtest::RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=12",
                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", source.string()})
            .exitCode,
        0);
    QDialog owner;
    LossyTranscoder transcoder(Task("running.orx", source));
    QVERIFY(transcoder.Prepare());
    CPrevWin window;
    window.AttachTranscoder(&transcoder);
    QVERIFY(window.CanPreview());
    QVERIFY(!window.OpenPreview(&owner));  // not running yet
    QVERIFY(transcoder.Run());
    bool opened = false, above = false, ownerBlocked = false, pictures = false, closed = false, ownerFree = false;
    QTimer::singleShot(0, &owner, [&] {
      opened = window.OpenPreview(&owner);
      above = window.isWindow() && window.parentWidget() == &owner && window.windowHandle() &&
              window.windowHandle()->transientParent() == owner.windowHandle();
      ownerBlocked = QApplication::activeModalWidget() == &window;
      pictures = QTest::qWaitFor([&] { return window.PresentCount() > 10; }, 30000);
      SaveScreenshot(&window, "preview-window.png");
      window.windowHandle()->close();  // the close box
      QCoreApplication::processEvents();
      closed = !window.isVisible() && !window.IsOpen();
      ownerFree = QApplication::activeModalWidget() == &owner;
      owner.accept();
    });
    QTimer::singleShot(60000, &owner, &QDialog::reject);  // never hang
    owner.exec();
    QVERIFY(opened);
    QCOMPARE(window.windowTitle(), QString("Preview"));
    QCOMPARE(window.size(), QSize(320, 180));
    QVERIFY(above);
    QVERIFY(ownerBlocked);
    QVERIFY(pictures);
    QVERIFY(closed);
    QVERIFY(ownerFree);
    QCOMPARE(transcoder.Bridge()->window, nullptr);
    const int shown = window.PresentCount();
    QTest::qWait(300);
    QCOMPARE(window.PresentCount(), shown);
    int32_t state = TaskRunning, percent = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
          transcoder.GetStatus(state, percent);
          return state == TaskDone || state == TaskFailed;
        },
        60000));
    QCOMPARE(state, int32_t(TaskDone));
    window.ClosePreview();
  }

  void theDialogPlaysItsPreviewWithLogoAndDeclaration() {
    const std::string logo = (out_.Path() / "logo.png").string();
    QCOMPARE(orxtest::RunProcess(
                 {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=lime:s=40x40", "-frames:v", "1", logo})
                 .exitCode,
             0);
    DSTranscodeConfig task = Task("dialog.orx");
    task.state = TaskConfiguring;
    task.logo.text = Utf8ToWide(logo);
    task.logo.x = 200;
    task.logo.y = 100;
    task.logo.always = 1;
    task.declaration.text = u"ORX 声明";
    task.declaration.always = 1;
    task.declaration.scroll = 0;
    task.declaration.x = 20;
    task.declaration.y = 20;
    PreviewTaskConfig working(task);
    QVERIFY(working.BuildPreview());
    CTskCfg dialog(&working, &task);
    dialog.show();
    auto* preview = dialog.findChild<QPushButton*>("1017");
    preview->click();
    QCOMPARE(preview->text(), QString("收起预览"));
    VideoSurfaceWidget* box = dialog.VideoBox();
    // 320 x 180 fits the 400 x 300 box as (0, 37)-(400, 262): the logo's centre (220, 120)
    // is drawn at (275, 187).
    QVERIFY(QTest::qWaitFor([&] { return IsGreen(box->Snapshot().pixel(275, 187)); }, 30000));
    // The clip (2 s) loops through the dialog's handling of the graph's messages.
    QVERIFY(QTest::qWaitFor([&] { return box->PresentCount() > 70; }, 30000));
    // A live change: the logo moves left, from the magenta bar of the test picture onto the
    // yellow one.
    dialog.TabCtrl()->Tabs()->setCurrentIndex(4);
    dialog.Pages()[4]->Control<QLineEdit>(1020)->setText("100");
    QCOMPARE(working.logo.x, 100);
    QVERIFY(QTest::qWaitFor(
        [&] {
          const QImage picture = box->Snapshot();
          return IsGreen(picture.pixel(150, 187)) && !IsGreen(picture.pixel(275, 187));
        },
        30000));
    SaveScreenshot(&dialog, "task-config-preview.png");
    preview->click();
    QCOMPARE(dialog.width(), dialog.CollapsedWidth());
    dialog.reject();
    const int shown = box->PresentCount();
    QTest::qWait(300);
    QCOMPARE(box->PresentCount(), shown);  // closing stopped the graph
  }
};

ORX_QTEST_MAIN(PreviewWindowsTest)
#include "PreviewWindowsTest.moc"
