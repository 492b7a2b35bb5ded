// The task configuration dialog and its six pages: the rules of each control as tables,
// checked in the working copy and, through a recording post-video filter standing in for
// the preview graph's, in what reaches the live preview.
// moc cannot read the standard library headers the engine pulls in.
#ifndef Q_MOC_RUN
#include "transcoder/engine/PreviewTaskConfig.h"
#endif
#include "transcoder/settings/CTskCfg.h"
#include "transcoder/settings/CfgTabCtrl.h"
#include "transcoder/settings/LabelNomal.h"
#include "transcoder/settings/Label_Audio.h"
#include "transcoder/settings/Label_Declare.h"
#include "transcoder/settings/Label_Logo.h"
#include "transcoder/settings/Label_Subtitle.h"
#include "transcoder/settings/Label_Video.h"
#include "transcoder/settings/SettingsStore.h"
#include "transcoder/videoui/VideoSurfaceWidget.h"

#include "tests/support/TempFolder.h"
#ifndef Q_MOC_RUN
#include "tests/support/QtTestMain.h"
#include "tests/transcoder/engine/RecordingPostVideo.h"
#endif

#include "platform/registry/Registry.h"

#include <QSlider>
#include <QTabBar>
#include <QtTest>

#include <algorithm>

namespace {

// A configurable task of a 1920 x 1080 H.264 source with its working copy, whose preview
// builder holds a recording post-video filter.
struct Fixture {
  // The task as the queue would hold it. Changes made here reach the pages only after Rebuild(),
  // because the pages work on the copy.
  DSTranscodeConfig task;
  std::unique_ptr<PreviewTaskConfig> working;
  // Not owned: it is set by RecordingPostVideo::Create, and the filter itself goes to the builder
  // held by working. Rebuild() points it at a new recorder, so read it through the fixture each
  // time.
  RecordingPostVideo* filter = nullptr;

  explicit Fixture(int32_t encoder = EncoderH264) {
    task.state = TaskConfiguring;
    task.srcPath = u"/videos/源.mkv";
    task.dstPath = u"/out/源.orx";
    task.srcWidth = 1920;
    task.srcHeight = 1080;
    task.srcVideoKbps = 4000;
    task.maxQualityLevel = 2;
    task.durationSec = 3725;
    task.videoEncoder = encoder;
    task.videoParams = MakeVideoParams(encoder);
    // 648 is deliberately useful for the crop tests, as it is no multiple of 16: 648 % 16 = 8.
    task.videoParams->width = 648;
    task.videoParams->height = 360;
    task.videoParams->bitrateKbps = 800;
    // The second stream has 0 for bit rate and sample rate, which stands for unknown in the audio
    // tests.
    task.audioStreams = {{1, 128, 48000, u"1-eng", u"AAC"}, {2, 0, 0, u"2-chs", u"AC3"}};
    task.audioOut = std::make_unique<MediaStreamInfo>(task.audioStreams[0]);
    // Differs from the source's 128, so a test can tell a kept output rate from one taken from the
    // stream.
    task.audioOut->bitrateKbps = 96;
    task.subtitle.textColor = 0xFF00FFFF;
    task.subtitle.outlineColor = 0xFF000000;
    Rebuild();
  }
  // A new working copy of the task (after changing the task).
  void Rebuild() {
    // Pages keep a plain pointer to this object, so make them after the last Rebuild(); a page
    // made earlier would point to the destroyed copy.
    working = std::make_unique<PreviewTaskConfig>(task);
    working->UsePreviewBuilder(std::make_unique<LossyBuilder>(RecordingPostVideo::Create(&filter)));
  }
  template <class Page>
  std::unique_ptr<Page> Make() {
    // No dialog is there to switch tabs, so PageShown() is called by hand before the page is used.
    auto page = std::make_unique<Page>(working.get(), nullptr);
    page->PageShown();
    return page;
  }
  bool Sent(const std::string& call) const {
    // Finds an exact match anywhere in the log, whatever came before or after. Where the order
    // matters, look at calls.back(), or clear the log first.
    return std::find(filter->calls.begin(), filter->calls.end(), call) != filter->calls.end();
  }
};

// Puts text into a box and ends editing there (as leaving the box does).
void Type(ConfigPage* page, int id, const QString& text) {
  QLineEdit* edit = page->Control<QLineEdit>(id);
  // QVERIFY2 returns from this helper only, so a missing box marks the test as failed but the
  // caller carries on.
  QVERIFY2(edit, qPrintable(QString::number(id)));
  edit->setText(text);
  // setText() never emits this signal, so it is sent by hand; clamping of the shown text depends
  // on it.
  emit edit->editingFinished();
}

// What a user does to replace a box's number: select all, Backspace, type.
void Retype(QLineEdit* edit, const QString& text) {
  // Real key events, unlike Type(), and editing is left open afterwards. That lets a test see the
  // box while the user is still typing.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

QLabel* LabelWithText(QWidget* page, const QString& text) {
  // For labels that are found by their wording and not by an id. The match is exact, the first one
  // wins, and the result is null when there is none.
  for (QLabel* label : page->findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

QString Text(ConfigPage* page, int id) { return page->Control<QLineEdit>(id)->text(); }

}  // namespace

// Qt Test runs the private slots in order, and a slot with a _data partner once per row. Most
// tests build their own Fixture, but Settings() and Choosers() are shared by the whole process, so
// what a test puts there stays for the later ones.
class TaskConfigDialogTest : public QObject {
  Q_OBJECT
  TempFolder registry_;

 private slots:
  void initTestCase() {
    // Sends the registry store to a temporary folder before a test presses a "store as default"
    // button, so the user's own settings are not touched.
    SetRegistryStoreDirectory(registry_.Utf8());
    Settings() = SettingsStore();
  }
  void cleanupTestCase() { SetRegistryStoreDirectory(""); }

  void fitRule_data() {
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QRect>("expected");  // left, top, right, bottom as x, y, x2, y2
    // 400 wide gives 400 * 1080 / 1920 = 225 high; (300 - 225) / 2 is cut to 37, and 37 + 225 =
    // 262.
    QTest::newRow("16:9 full width, centred vertically") << 1920 << 1080 << QRect(QPoint(0, 37), QPoint(400, 262));
    // 300 high gives 300 * 300 / 400 = 225 wide; (400 - 225) / 2 is cut to 87, and 87 + 225 = 312.
    QTest::newRow("3:4 full height, centred horizontally") << 300 << 400 << QRect(QPoint(87, 0), QPoint(312, 300));
    QTest::newRow("no video parameters: 200 x 100") << 200 << 100 << QRect(QPoint(0, 50), QPoint(400, 250));
    QTest::newRow("4:3 fills the box") << 640 << 480 << QRect(QPoint(0, 0), QPoint(400, 300));
    // Without a height there is no ratio to divide by, so the box is filled.
    QTest::newRow("no height: the whole box") << 0 << 0 << QRect(QPoint(0, 0), QPoint(400, 300));
  }
  void fitRule() {
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(QRect, expected);
    const RECT r = FitPicture(w, h, 400, 300);
    // QRect only carries the four edges for comparison. A RECT's right and bottom lie just outside
    // the picture while QRect counts them as inside, so its width() would be one too large.
    QCOMPARE(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)), expected);
  }

  void videoClamps_data() {
    QTest::addColumn<int>("encoder");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    // Control 1027 is the key frame interval and 1032 the bit rate. The lower limit is 1 for both;
    // the upper limit of the interval depends on the encoder, 30 for VP8 and 2^25 for H.264.
    QTest::newRow("VP8 key frames above 30") << int(EncoderVP8) << 1027 << "45"
                                             << "30" << 30;
    QTest::newRow("VP8 key frames 0") << int(EncoderVP8) << 1027 << "0"
                                      << "1" << 1;
    // A negative number goes to the maximum, not to 1 as zero does.
    QTest::newRow("VP8 key frames negative is the maximum") << int(EncoderVP8) << 1027 << "-5"
                                                            << "30" << 30;
    QTest::newRow("H264 key frames above 2^25") << int(EncoderH264) << 1027 << "40000000"
                                                << "33554432" << 33554432;
    QTest::newRow("H264 key frames in range") << int(EncoderH264) << 1027 << "250"
                                              << "250" << 250;
    QTest::newRow("bit rate 0") << int(EncoderH264) << 1032 << "0"
                                << "1" << 1;
    QTest::newRow("bit rate too high") << int(EncoderVP8) << 1032 << "12345678"
                                       << "9999999" << 9999999;
    QTest::newRow("bit rate negative") << int(EncoderH264) << 1032 << "-1"
                                       << "9999999" << 9999999;
  }
  void videoClamps() {
    QFETCH(int, encoder);
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    Fixture f(encoder);
    auto page = f.Make<Label_Video>();
    Type(page.get(), id, typed);
    QCOMPARE(Text(page.get(), id), shown);
    const auto& p = *f.working->videoParams;
    // Only these two ids are told apart; a row for another control needs its own field here.
    QCOMPARE(id == 1027 ? p.keyFrameInterval : p.bitrateKbps, stored);
  }

  void cropSteps_data() {
    QTest::addColumn<int>("arrows");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("edit");
    QTest::addColumn<int>("margin");
    // The first step on the right also takes the odd remainder: 16 + 648 % 16 = 24, which leaves
    // 624 = 39 * 16 pixels. A delta of -1 is the up arrow and makes the margin larger.
    QTest::newRow("right up once: 16 + 648 % 16") << 1046 << -1 << 1 << 1024 << 24;
    // A hundred presses are more than enough to hit the limit, which leaves 32 pixels of the
    // picture: 648 - 32 = 616. That is no multiple of 16, so the last step is cut short.
    QTest::newRow("left up until it stops") << 1045 << -1 << 100 << 1021 << 648 - 32;
    QTest::newRow("top up until it stops") << 1037 << -1 << 100 << 1019 << 360 - 32;
    // A margin never goes below 0, however often the down arrow is pressed.
    QTest::newRow("bottom down stays 0") << 1039 << 1 << 3 << 1020 << 0;
    QTest::newRow("left up twice") << 1045 << -1 << 2 << 1021 << 32;
  }
  void cropSteps() {
    QFETCH(int, arrows);
    QFETCH(int, delta);
    QFETCH(int, presses);
    QFETCH(int, edit);
    QFETCH(int, margin);
    Fixture f;
    // The flag goes into the task before Rebuild(), so that the page opens with cropping already
    // on.
    f.task.flags |= FlagCrop;
    f.Rebuild();
    auto page = f.Make<Label_Video>();
    for (int i = 0; i < presses; ++i) page->findChild<UpDownArrows*>(QString::number(arrows))->Press(delta);
    QCOMPARE(Text(page.get(), edit), QString::number(margin));
    const RECT& r = f.working->cropRect;
    // Maps the box to its side: 1021 left, 1019 top, 1024 right, 1020 bottom.
    const LONG stored = edit == 1021 ? r.left : edit == 1019 ? r.top : edit == 1024 ? r.right : r.bottom;
    QCOMPARE(int(stored), margin);
    // The last step reached the preview as left, right, top, bottom.
    QCOMPARE(QString::fromStdString(f.filter->calls.back()),
             QString("SetCrop %1 %2 %3 %4").arg(r.left).arg(r.right).arg(r.top).arg(r.bottom));
  }

  void cropOffAndOnStartsFromZero() {
    Fixture f;
    f.task.flags |= FlagCrop;
    // RECT order: left 16, top 8, right 32, bottom 8, so the left box 1021 shows 16.
    f.task.cropRect = {16, 8, 32, 8};
    f.Rebuild();
    auto page = f.Make<Label_Video>();
    QCOMPARE(Text(page.get(), 1021), QString("16"));
    page->Control<QCheckBox>(1033)->click();
    QVERIFY(!page->Control<QLineEdit>(1021)->isEnabled());
    // Switching cropping on again does not bring the old margins back; it starts with an uncropped
    // picture, and the preview is told so.
    page->Control<QCheckBox>(1033)->click();
    for (int id : {1019, 1020, 1021, 1024}) QCOMPARE(Text(page.get(), id), QString("0"));
    const RECT& r = f.working->cropRect;
    QCOMPARE(r.left + r.top + r.right + r.bottom, 0);
    QVERIFY(f.Sent("SetCrop 0 0 0 0"));
  }

  void encoderRoundTrip() {
    Fixture f;
    // None of these four values is what H.264 starts with, so the checks after the round trip can
    // tell new defaults from kept values.
    f.task.videoParams->speed = 8;
    f.task.videoParams->keyFrameInterval = 250;
    f.task.videoParams->twoPass = 1;
    f.task.videoParams->dctDenoise = 1;
    f.Rebuild();
    auto page = f.Make<Label_Video>();
    QComboBox* encoder = page->Control<QComboBox>(1022);
    encoder->setCurrentIndex(0);
    QCOMPARE(f.working->videoEncoder, int(EncoderVP8));
    // The speed list belongs to the encoder: VP8 offers three entries and starts at speed 1, and
    // control 1025 does not apply to it.
    QCOMPARE(page->Control<QComboBox>(1023)->count(), 3);
    QCOMPARE(f.working->videoParams->speed, 1);
    QVERIFY(!page->Control<QCheckBox>(1025)->isEnabled());
    encoder->setCurrentIndex(1);
    // Taken only after the second switch; an earlier reference would rely on the parameter object
    // outliving a change of encoder.
    const auto& p = *f.working->videoParams;
    QCOMPARE(f.working->videoEncoder, int(EncoderH264));
    QCOMPARE(p.speed, 5);
    QCOMPARE(p.keyFrameInterval, 15);
    QCOMPARE(int(p.twoPass), 0);
    QCOMPARE(int(p.dctDenoise), 0);
    // Size and bit rate are carried across both switches, while speed, key frame interval and the
    // two options go back to the encoder's defaults.
    QCOMPARE(p.width, 648);
    QCOMPARE(p.bitrateKbps, 800);
    QCOMPARE(page->Control<QComboBox>(1023)->currentText(), QString("中速"));
    QCOMPARE(Text(page.get(), 1027), QString("15"));
    QVERIFY(page->Control<QCheckBox>(1026)->isEnabled());
    // "设为默认" stores the encoder and its speed and options, not the bit rate.
    Settings().V_EncodeDTC = 1;
    page->Control<QPushButton>(1002)->click();
    QCOMPARE(Settings().V_EncodeType, 1u);
    QCOMPARE(Settings().V_EncodeSpeed, 5u);
    QCOMPARE(Settings().V_EncodeDTC, 0u);
    QCOMPARE(Settings().V_EncodeTwice, 0u);
  }

  void speedOutsideTheListShowsNoSelection() {
    Fixture f;
    f.task.videoParams->speed = 20;
    f.Rebuild();
    auto page = f.Make<Label_Video>();
    // 20 has no entry in the list. Choosing an entry afterwards stores its index as the speed,
    // here 3.
    QCOMPARE(page->Control<QComboBox>(1023)->currentIndex(), -1);
    page->Control<QComboBox>(1023)->setCurrentIndex(3);
    QCOMPARE(f.working->videoParams->speed, 3);
  }

  void qualityLevelSetsSizeBitRateAndAudio() {
    Fixture f;
    // Re-encoding is on, so the audio output has a rate of its own (96) that a quality level could
    // change.
    f.task.flags |= FlagAudioReencode;
    f.Rebuild();
    auto video = f.Make<Label_Video>();
    QCOMPARE(video->Control<QLabel>(1029)->text(), QString("源视频码率4000 kbps"));
    video->Control<QComboBox>(1031)->setCurrentIndex(1);
    QCOMPARE(Text(video.get(), 1032), QString("1024"));
    QCOMPARE(video->Control<QLabel>(1030)->text(), QString("kbps(1280*720)"));
    QVERIFY(f.Sent("SetOutputSize 1280 720"));
    // Level 1 sets the video's size and bit rate but leaves the audio at 96; level 2 raises it to
    // 128.
    QCOMPARE(f.working->audioOut->bitrateKbps, 96);
    video->Control<QComboBox>(1031)->setCurrentIndex(2);
    QCOMPARE(f.working->audioOut->bitrateKbps, 128);
    // The pages do not know each other. The audio page is made after the change and reads the new
    // rate from the shared working copy.
    auto audio = f.Make<Label_Audio>();  // shown with "转压为" checked
    QVERIFY(audio->Control<QCheckBox>(1025)->isChecked());
    QCOMPARE(Text(audio.get(), 1019), QString("128"));
  }

  void audioPage() {
    Fixture f;
    auto page = f.Make<Label_Audio>();
    // Stream 2 has no usable bit rate or sample rate: the previous output values stay.
    page->Control<QComboBox>(1022)->setCurrentIndex(1);
    QCOMPARE(f.working->audioStreamIndex, 1);
    QCOMPARE(f.working->audioOut->codec, std::u16string(u"AC3"));
    // This is the first stream's 128, not the 96 the fixture put into the output; the test does
    // not ask for re-encoding.
    QCOMPARE(f.working->audioOut->bitrateKbps, 128);
    QCOMPARE(f.working->audioOut->sampleRate, 48000);
    // The audio bit rate ends at 2048.
    Type(page.get(), 1019, "5000");
    QCOMPARE(Text(page.get(), 1019), QString("2048"));
    QCOMPARE(f.working->audioOut->bitrateKbps, 2048);

    Fixture none;
    none.task.audioStreams.clear();
    // Without streams there is no output description either; the page must cope with the null
    // pointer and switch its controls off.
    none.task.audioOut.reset();
    none.Rebuild();
    auto silent = none.Make<Label_Audio>();
    QCOMPARE(silent->Control<QComboBox>(1022)->currentText(), QString("无音频"));
    QVERIFY(!silent->Control<QCheckBox>(1025)->isEnabled());
    QVERIFY(!silent->Control<QLineEdit>(1019)->isEnabled());

    // Streams found by the preview build without an output description.
    Fixture late;
    late.task.audioOut.reset();
    late.Rebuild();
    // Showing the page creates the missing description from the first stream, which is why 128
    // appears and not 96.
    auto made = late.Make<Label_Audio>();
    QVERIFY(late.working->audioOut);
    QCOMPARE(Text(made.get(), 1019), QString("128"));
  }

  void positionLimits_data() {
    QTest::addColumn<bool>("declaration");
    QTest::addColumn<bool>("withParams");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // With width 640 and crop margins 16 left and 32 right, X ends at 640 - 16 - 32 = 592. Y ends
    // at 360 - 10 - 0 = 350. The overlay's own size is not subtracted.
    QTest::newRow("logo X above 640 - 16 - 32") << false << true << 1020 << "700"
                                                << "592";
    QTest::newRow("logo X within") << false << true << 1020 << "300"
                                   << "300";
    QTest::newRow("logo Y above 360 - 10") << false << true << 1022 << "999"
                                           << "350";
    // Without video parameters there is no picture size to limit against, so the number stays as
    // typed.
    QTest::newRow("logo X without video parameters") << false << false << 1020 << "700"
                                                     << "700";
    QTest::newRow("declaration X") << true << true << 1024 << "700"
                                   << "592";
    QTest::newRow("declaration Y") << true << true << 1027 << "351"
                                   << "350";
  }
  void positionLimits() {
    QFETCH(bool, declaration);
    QFETCH(bool, withParams);
    QFETCH(int, id);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Fixture f;
    f.task.videoParams->width = 640;
    // RECT order: left 16, top 10, right 32, bottom 0. The test does not set FlagCrop, yet the
    // margins count.
    f.task.cropRect = {16, 10, 32, 0};
    if (!withParams) f.task.videoParams.reset();
    f.Rebuild();
    std::unique_ptr<ConfigPage> page;
    if (declaration)
      page = f.Make<Label_Declare>();
    else
      page = f.Make<Label_Logo>();
    Type(page.get(), id, typed);
    QCOMPARE(Text(page.get(), id), shown);
    const OverlaySettings& o = declaration ? f.working->declaration : f.working->logo;
    // 1020 and 1024 are the X boxes of the two pages; 1022 and 1027 are the Y boxes.
    const bool isX = id == 1020 || id == 1024;
    QCOMPARE(isX ? o.x : o.y, shown.toInt());
    const std::string setter = declaration ? "SetDeclarationPosition 10 " : "SetLogoPosition 10 ";
    // The setter takes both coordinates, so editing one of them sends the other along unchanged.
    QVERIFY(f.Sent(setter + std::to_string(o.x) + " " + std::to_string(o.y)));
  }

  void logoPage() {
    Fixture f;
    f.task.logo.times = 4;
    f.Rebuild();
    auto page = f.Make<Label_Logo>();
    QCOMPARE(page->Control<QLabel>(1040)->text(), QString("影片时长:01:02:05"));
    // Emptied so that the check below covers only the edit that follows, not what showing the page
    // sent.
    f.filter->calls.clear();
    Type(page.get(), 1026, "0");
    QCOMPARE(f.working->logo.seconds, 0);
    QVERIFY(f.filter->calls.empty());  // 0 seconds are stored but not sent
    Type(page.get(), 1024, "5000");
    QCOMPARE(Text(page.get(), 1024), QString("3000"));
    // The call carries the number of times, the seconds and the "always" box. The seconds are
    // still the 0 typed above, so a 0 does go out along with another change.
    QVERIFY(f.Sent("SetLogoSchedule 3000 0 0"));
    // With the box checked, times and seconds no longer matter and both are disabled, but the
    // numbers are still sent with the last argument at 1.
    page->Control<QCheckBox>(1025)->click();
    QVERIFY(!page->Control<QLineEdit>(1024)->isEnabled());
    QVERIFY(!page->Control<QLineEdit>(1026)->isEnabled());
    QVERIFY(f.Sent("SetLogoSchedule 3000 0 1"));

    // A picture that cannot be drawn is refused when it is chosen, with the reason.
    QStringList told;
    Choosers().tell = [&told](QWidget*, const QString& text) { told << text; };
    // An empty text means the file is fine; other text is the reason shown to the user. This
    // replacement stays in force below, where logo.png passes it.
    Choosers().overlayFileProblem = [](OverlayFileKind kind, const std::u16string& path) {
      return kind == OverlayFileKind::Logo && path == u"/p/broken.png" ? std::u16string(u"LOGO图片格式无法识别")
                                                                       : std::u16string();
    };
    // Replaces the file dialog, which would open a modal window and wait for a user.
    Choosers().openFile = [](QWidget*, const QString&) -> std::optional<QString> { return QString("/p/broken.png"); };
    page->Control<QPushButton>(1021)->click();
    QCOMPARE(told, QStringList{"/p/broken.png\nLOGO图片格式无法识别"});
    Choosers().tell = [](QWidget*, const QString&) {};  // `told` ends with this test
    QVERIFY(f.working->logo.text.empty());
    QCOMPARE(Text(page.get(), 1019), QString());

    // A picture the preview refuses stays in the record, the box stays empty.
    Choosers().openFile = [](QWidget*, const QString&) -> std::optional<QString> { return QString("/p/logo.png"); };
    // Here the file check passes and the preview itself says no, so the path is kept in the record
    // but not shown.
    f.filter->refuse = true;
    page->Control<QPushButton>(1021)->click();
    QCOMPARE(f.working->logo.text, std::u16string(u"/p/logo.png"));
    QCOMPARE(Text(page.get(), 1019), QString());
    f.filter->refuse = false;
    // Choosing the same file again once the preview accepts it fills the box.
    page->Control<QPushButton>(1021)->click();
    QCOMPARE(Text(page.get(), 1019), QString("/p/logo.png"));
    page->Control<QPushButton>(1003)->click();
    QCOMPARE(Settings().LOGO_PATH, std::u16string(u"/p/logo.png"));
    // This 1 comes from the box 1025 checked earlier in the test.
    QCOMPARE(Settings().LOGO_ALAWS, 1u);
  }

  void filmLength_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("59 s") << 59 << "影片时长:00:00:59";
    // 360000 / 3600 = 100: the hours neither wrap into days nor are cut to two digits.
    QTest::newRow("100 h") << 360000 << "影片时长:100:00:00";
    QTest::newRow("3725 s") << 3725 << "影片时长:01:02:05";
  }
  void filmLength() {
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(FilmLengthText(seconds), text);
  }

  void declarationPage() {
    Fixture f;
    auto page = f.Make<Label_Declare>();
    // Seconds share the limit of 3000 used for the logo's times.
    Type(page.get(), 1022, "5000");
    QCOMPARE(Text(page.get(), 1022), QString("3000"));
    QCOMPARE(f.working->declaration.seconds, 3000);
    page->Control<QCheckBox>(1025)->click();
    QVERIFY(!page->Control<QLineEdit>(1024)->isEnabled());
    // The log shows the number as unsigned 32 bits: 0xFFFFFFB0 is -80.
    QVERIFY(f.Sent("SetDeclarationScroll 0xFFFFFFB0 1"));
    page->Control<QCheckBox>(1026)->click();
    QVERIFY(!page->Control<QLineEdit>(1020)->isEnabled());
    QVERIFY(!page->Control<QLineEdit>(1022)->isEnabled());
    Type(page.get(), 1019, "版权所有");
    QVERIFY(f.Sent("SetDeclarationText 版权所有"));
    // Ids are unique only within a page: 1003 clears the text here, while on the logo page it
    // stores the defaults.
    page->Control<QPushButton>(1003)->click();
    QVERIFY(f.working->declaration.text.empty());
    QVERIFY(f.Sent("ClearDeclaration"));
    // The outline colour keeps its opacity; the preview gets it halved.
    f.working->declaration.outlineColor = 0x7F000000;
    // The chooser returns colour without opacity, so the page has to put the old top byte back:
    // 0x7F and 0x0000FF give 0x7F0000FF.
    Choosers().chooseColor = [](QWidget*, uint32_t& c) {
      c = 0x0000FF;
      return true;
    };
    page->Control<QPushButton>(1002)->click();
    QCOMPARE(f.working->declaration.outlineColor, 0x7F0000FFu);
    // Only the opacity is halved: 0x7F / 2 is 0x3F, rounded down. The record and the stored
    // default keep 0x7F.
    QVERIFY(f.Sent("SetDeclarationOutlineColor 0x3F0000FF"));
    page->Control<QPushButton>(1004)->click();
    QCOMPARE(Settings().DECLARE_OLCOLOR, 0x7F0000FFu);
    // The duration and the two boxes were set earlier in this test, so these checks depend on the
    // steps above.
    QCOMPARE(Settings().DECLARE_DURATION, 3000u);
    QCOMPARE(Settings().DECLARE_ROLL, 1u);
    QCOMPARE(Settings().DECLARE_ALAWS, 1u);
  }

  void subtitlePage() {
    Fixture f;
    f.task.subtitle.place = 1;
    f.task.subtitle.y = 6;
    f.Rebuild();
    auto page = f.Make<Label_Subtitle>();
    QCOMPARE(page->Control<QComboBox>(1023)->currentText(), QString("无字幕"));
    auto* slider = page->Control<QSlider>(1036);
    QCOMPARE(slider->value(), 0);
    slider->setValue(255);
    // setValue() does not emit this signal, so letting go of the slider is played by hand. The
    // slider shows transparency, the reverse of the colour's top byte: 255 gives opacity 0, and 0
    // gives 0xFF.
    emit slider->sliderReleased();
    QCOMPARE(f.working->subtitle.textColor >> 24, 0u);
    QCOMPARE(f.working->subtitle.outlineColor >> 24, 0u);
    QVERIFY(f.Sent("SetSubtitleColor 65535"));  // 0x0000FFFF: opacity 0
    slider->setValue(0);
    emit slider->sliderReleased();
    // Only the top byte changed on the way there and back; the colour 00FFFF survived being fully
    // transparent.
    QCOMPARE(f.working->subtitle.textColor, 0xFF00FFFFu);

    auto* vertical = page->findChild<UpDownArrows*>("1037");
    // One press moves by 4: 6 becomes 2, which is the last number of the call checked below; the
    // next press would give -2 and stops at 0. Three presses up then give 12.
    vertical->Press(1);  // down: 6 - 4
    vertical->Press(1);  // below 0 becomes 0
    QCOMPARE(f.working->subtitle.y, 0);
    QVERIFY(f.Sent("SetSubtitlePlacement 12 0 2"));
    for (int i = 0; i < 3; ++i) vertical->Press(-1);
    QCOMPARE(Text(page.get(), 1020), QString("12"));
    page->findChild<UpDownArrows*>("1039")->Press(1);
    QCOMPARE(f.working->subtitle.delay, -100);
    // -100 as an unsigned 32-bit number.
    QVERIFY(f.Sent("SetSubtitleDelay 0xFFFFFF9C"));

    page->Control<QComboBox>(1022)->setCurrentIndex(0);  // "中下"
    // The box shows 0 and is locked for this place, but the stored 12 is kept and still sent, so
    // it returns when the other place is chosen.
    QCOMPARE(Text(page.get(), 1020), QString("0"));
    QVERIFY(!page->Control<QLineEdit>(1020)->isEnabled());
    QCOMPARE(f.working->subtitle.y, 12);
    QVERIFY(f.Sent("SetSubtitlePlacement 8 0 12"));
    page->Control<QComboBox>(1022)->setCurrentIndex(1);
    QCOMPARE(Text(page.get(), 1020), QString("12"));

    // Font and colour are changed together through the references. The colour comes without
    // opacity, and the page keeps the old 0xFF.
    Choosers().chooseFont = [](QWidget*, LOGFONTW& font, uint32_t& colour) {
      font.lfHeight = -30;
      colour = 0x00FF00;
      return true;
    };
    page->Control<QPushButton>(1003)->click();
    QCOMPARE(f.working->subtitle.font.lfHeight, -30);
    QCOMPARE(f.working->subtitle.textColor, 0xFF00FF00u);
    // The height -30 as an unsigned 32-bit number.
    QVERIFY(f.Sent("SetSubtitleFont 0xFFFFFFE2"));
  }

  void dialogLayoutAndPreviewToggle() {
    Fixture f;
    f.working->UsePreviewBuilder(nullptr);  // no preview graph: the first press fails silently
    CTskCfg dialog(f.working.get(), &f.task);
    dialog.show();
    QTabBar* tabs = dialog.TabCtrl()->Tabs();
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) titles << tabs->tabText(i);
    QCOMPARE(titles, QStringList({"常规", "图像", "声音", "字幕", "LOGO", "声明"}));
    QCOMPARE(dialog.TabCtrl()->ShownIndex(), 0);
    QVERIFY(qobject_cast<LabelNomal*>(dialog.Pages()[0]));
    const QRect tab = dialog.TabCtrl()->geometry(), box = dialog.VideoBox()->geometry();
    // QRect::right() is the last column inside the rectangle, so + 1 gives the true edge before
    // the gap of 10.
    QCOMPARE(box.left(), tab.right() + 1 + 10);
    QCOMPARE(box.top(), tab.top() + 20);
    QCOMPARE(box.size(), QSize(400, 300));
    QCOMPARE(dialog.width(), tab.width() + 10);
    auto* preview = dialog.findChild<QPushButton*>("1017");
    // The first press unfolds the dialog although no preview starts, and the caption stays "打开预览".
    // The second folds it again; from the third on the caption follows the state.
    preview->click();
    QCOMPARE(dialog.width(), tab.width() + 400 + 30);
    QCOMPARE(preview->text(), QString("打开预览"));
    preview->click();
    QCOMPARE(dialog.width(), tab.width() + 10);
    QCOMPARE(preview->text(), QString("打开预览"));
    preview->click();
    QCOMPARE(preview->text(), QString("收起预览"));

    tabs->setCurrentIndex(4);
    QCOMPARE(dialog.TabCtrl()->ShownIndex(), 4);
    QVERIFY(dialog.Pages()[4]->isVisible());
    QVERIFY(!dialog.Pages()[0]->isVisible());

    // Enter on the tab control neither presses "确定" nor closes the dialog.
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_Return);
    QTest::keyClick(tabs, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    // An Escape that got through would show in the visibility check, since cancelling also gives
    // 0; this one catches an accepted dialog.
    QCOMPARE(dialog.result(), 0);
  }

  void applyThenCancel() {
    Fixture f;
    CTskCfg dialog(f.working.get(), &f.task);
    dialog.show();
    auto* logo = dialog.Pages()[4];
    Type(logo, 1020, "100");
    // "1016" is "应用": it copies the working copy into the task and leaves the dialog open.
    dialog.findChild<QPushButton*>("1016")->click();
    QCOMPARE(f.task.logo.x, 100);
    QVERIFY(dialog.isVisible());
    Type(logo, 1020, "200");
    // "2" cancels. The 200 exists only in the working copy, so the task keeps the 100 applied
    // before.
    dialog.findChild<QPushButton*>("2")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(f.task.logo.x, 100);
    // The task keeps its own stream descriptions.
    QCOMPARE(f.task.audioStreams[0].codec, std::u16string(u"AAC"));
  }

  void okCopiesAndCloses() {
    Fixture f;
    CTskCfg dialog(f.working.get(), &f.task);
    dialog.show();
    Choosers().saveFile = [](QWidget*, const QString&, const QString&, const QString&) -> std::optional<QString> {
      return QString("/elsewhere/新.orx");
    };
    dialog.Pages()[0]->Control<QPushButton>(1021)->click();
    QCOMPARE(dialog.Pages()[0]->Control<QLineEdit>(1020)->text(), QString("/elsewhere/新.orx"));
    // The chosen path is still only in the working copy; "确定" (id "1") hands it to the task.
    QCOMPARE(f.task.dstPath, std::u16string(u"/out/源.orx"));
    dialog.findChild<QPushButton*>("1")->click();
    QCOMPARE(f.task.dstPath, std::u16string(u"/elsewhere/新.orx"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }

  // Typing replaces a number as typed; the limits hold in the working copy at once, the box
  // shows the clamped value when editing ends (Enter, leaving it) or before "应用"/"确定".
  void numberBoxesClampWhenEditingEnds() {
    Fixture f;
    auto video = f.Make<Label_Video>();
    QLineEdit* keyFrames = video->Control<QLineEdit>(1027);
    QLineEdit* bitrate = video->Control<QLineEdit>(1032);
    // If the box corrected itself at each key, emptying it could put a 1 there, and the 8 would
    // make 18.
    Retype(keyFrames, "8");
    QCOMPARE(keyFrames->text(), QString("8"));
    QCOMPARE(f.working->videoParams->keyFrameInterval, 8);
    Retype(bitrate, "2000");
    QCOMPARE(bitrate->text(), QString("2000"));
    QCOMPARE(f.working->videoParams->bitrateKbps, 2000);
    Retype(bitrate, "0");
    // Box and record differ while typing: 0 is shown but 1 is stored, so the working copy never
    // holds a rate out of range.
    QCOMPARE(bitrate->text(), QString("0"));
    QCOMPARE(f.working->videoParams->bitrateKbps, 1);
    QTest::keyClick(bitrate, Qt::Key_Return);
    QCOMPARE(bitrate->text(), QString("1"));

    auto audio = f.Make<Label_Audio>();
    // Key events need an enabled box, unlike the setText() in Type(), so "转压为" is switched on
    // first.
    if (!audio->Control<QCheckBox>(1025)->isChecked()) audio->Control<QCheckBox>(1025)->click();
    QLineEdit* audioRate = audio->Control<QLineEdit>(1019);
    Retype(audioRate, "5000");
    QCOMPARE(audioRate->text(), QString("5000"));
    QCOMPARE(f.working->audioOut->bitrateKbps, 2048);
    emit audioRate->editingFinished();
    QCOMPARE(audioRate->text(), QString("2048"));

    // A box still being edited when "应用" is pressed shows, and hands over, its limit.
    CTskCfg dialog(f.working.get(), &f.task);
    dialog.show();
    QLineEdit* times = dialog.Pages()[4]->Control<QLineEdit>(1024);
    // No signal ends the editing here; the button has to clamp the box itself before it copies
    // 3000 to the task.
    Retype(times, "5000");
    QCOMPARE(times->text(), QString("5000"));
    dialog.findChild<QPushButton*>("1016")->click();
    QCOMPARE(times->text(), QString("3000"));
    QCOMPARE(f.task.logo.times, 3000);
  }

  // The audio page shows the source stream's bit rate and the unit of its box; the
  // transparency sliders are wide enough to use and "50%" sits right under their middle.
  void pageLayouts() {
    Fixture f;
    CTskCfg dialog(f.working.get(), &f.task);
    dialog.show();
    // Geometry is reliable only once the window is really shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ConfigPage* audio = dialog.Pages()[2];
    dialog.TabCtrl()->Tabs()->setCurrentIndex(2);
    // Lets the newly shown page finish its layout before positions are read.
    QCoreApplication::processEvents();
    QCOMPARE(audio->Control<QLabel>(1034)->text(), QString("128 kbps"));
    QLabel* unit = LabelWithText(audio, "kbps");
    QVERIFY(unit);
    const QRect box = audio->Control<QLineEdit>(1019)->geometry();
    // The unit must start at or after the box's right edge and sit on the same row, with the
    // centres less than 5 pixels apart.
    QVERIFY(unit->geometry().left() >= box.right() && std::abs(unit->geometry().center().y() - box.center().y()) < 5);
    audio->Control<QComboBox>(1022)->setCurrentIndex(1);  // a stream without a known bit rate
    QCOMPARE(audio->Control<QLabel>(1034)->text(), QString("未知"));
    // The subtitle and declaration pages, which both have a transparency slider with id 1036.
    for (int index : {3, 5}) {
      dialog.TabCtrl()->Tabs()->setCurrentIndex(index);
      QCoreApplication::processEvents();
      ConfigPage* page = dialog.Pages()[index];
      auto* slider = page->findChild<QSlider*>("1036");
      QLabel* half = LabelWithText(page, "50%");
      QVERIFY(slider && half);
      QVERIFY2(slider->width() >= 200, qPrintable(QString::number(slider->width())));
      const QRect s = slider->geometry(), h = half->geometry();
      QVERIFY2(h.top() >= s.bottom() && h.top() - s.bottom() <= 12,
               qPrintable(QString("%1 %2").arg(h.top()).arg(s.bottom())));
      // A few pixels are allowed, as centres are rounded and styles draw differently.
      QVERIFY(std::abs(h.center().x() - s.center().x()) <= 3);
    }
  }

  // A preview graph that cannot be built (no splitter for the source) opens no dialog; the
  // caller gets false and the task the reason.
  void aPreviewThatCannotBeBuiltOpensNothing() {
    // No Fixture here, so no recording filter takes the place of the real preview graph.
    DSTranscodeConfig task;
    task.state = TaskConfiguring;
    task.srcPath = u"/nonexistent/片.webm";
    task.dstPath = u"/nonexistent/片.orx";
    task.videoEncoder = EncoderH264;
    task.videoParams = MakeVideoParams(EncoderH264);
    bool opened = false;
    // As the timer's context object it drops a pending call when the test ends, so the lambda
    // cannot touch `opened` after it is gone.
    QObject scope;  // the check goes with this test when no dialog ran its loop
    // Would run inside the dialog's own event loop. Closing the dialog there turns a wrongly
    // opened one into a failed check instead of a hanging test.
    QTimer::singleShot(0, &scope, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        opened = true;
        modal->close();
      }
    });
    QVERIFY(!RunTaskConfigDialog(nullptr, task));
    // Runs the timer now if no dialog loop did, so that `opened` has really been tested.
    QCoreApplication::processEvents();
    QVERIFY(!opened);
  }

  void aFinishedTaskOpensReadOnly() {
    Fixture f;
    // Set before Rebuild(), because the working copy takes its state from the task.
    f.task.state = TaskDone;
    f.Rebuild();
    CTskCfg dialog(f.working.get(), &f.task);
    // "确定", "应用" and the preview button are off.
    for (const char* id : {"1", "1016", "1017"}) QVERIFY(!dialog.findChild<QPushButton*>(id)->isEnabled());
    QVERIFY(!f.working->livePreview);
    // Every page reads only: boxes keep their text selectable, the rest is disabled.
    for (ConfigPage* page : dialog.Pages()) {
      for (QLineEdit* edit : page->findChildren<QLineEdit*>())
        QVERIFY2(edit->isReadOnly(), qPrintable(edit->objectName()));
      for (QWidget* control : page->findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
            qobject_cast<QSlider*>(control))
          QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    }
    // The tabs stay usable, so the pages can still be looked through.
    QVERIFY(dialog.TabCtrl()->Tabs()->isEnabled());
    // Key presses on a read-only box change nothing, neither in the working copy nor in the task.
    Retype(dialog.Pages()[1]->Control<QLineEdit>(1032), "555");
    QCOMPARE(f.working->videoParams->bitrateKbps, 800);
    QCOMPARE(f.task.videoParams->bitrateKbps, 800);
    f.filter->calls.clear();
    dialog.Pages()[4]->PageShown();
    // setText() works even on a read-only box, so this gets past the lock, and only the missing
    // live preview keeps the filter's log empty.
    Type(dialog.Pages()[4], 1024, "7");  // times: a live setter needing livePreview
    QVERIFY(f.filter->calls.empty());
  }
};

ORX_QTEST_MAIN(TaskConfigDialogTest)
#include "TaskConfigDialogTest.moc"
