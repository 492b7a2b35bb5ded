/*
 * Lets the user edit a working copy of a task on six pages, with a preview that can be unfolded
 * beside them. RunTaskConfigDialog makes the copy, builds its preview graph and runs the dialog.
 * The first press of the preview button starts the graph; its events come back through event(),
 * which has the working copy loop the clip. Changes reach the real task only through Apply, and
 * closing goes through done(), which stops the preview before the dialog ends.
 */
#include "transcoder/settings/CTskCfg.h"

#include "transcoder/engine/PreviewTaskConfig.h"

#include "transcoder/settings/CfgTabCtrl.h"
#include "transcoder/settings/LabelNomal.h"
#include "transcoder/settings/Label_Audio.h"
#include "transcoder/settings/Label_Declare.h"
#include "transcoder/settings/Label_Logo.h"
#include "transcoder/settings/Label_Subtitle.h"
#include "transcoder/settings/Label_Video.h"
#include "transcoder/videoui/VideoSurfaceWidget.h"

#include <QPushButton>

namespace {
constexpr int kMargin = 5;
constexpr QSize kTabSize(470, 440);
constexpr QSize kBoxSize(400, 300);
}  // namespace

RECT FitPicture(int w, int h, int W, int H) {
  const RECT whole{0, 0, W, H};
  // Example: 1920x1080 in a 400x300 box compares 432000 with 576000 and takes this branch, giving
  // height 225 and the rectangle (0, 37, 400, 262). A 1080x1920 picture takes the other one: width
  // 168, rectangle (116, 0, 284, 300).
  if (double(W) * h < double(w) * H) {  // W / H < w / h without dividing by zero
    if (w <= 0) return whole;
    int f = static_cast<int>(W * (double(h) / w));
    // A height that truncates to 0, as for 10000x1 or a picture of height 0, would give an empty
    // rectangle, so the full box height is used instead.
    if (f == 0) f = H;
    const int top = (H - f) / 2;
    return {0, top, W, top + f};
  }
  if (h <= 0) return whole;
  int f = static_cast<int>(double(w) / h * H);
  if (f == 0) f = W;
  const int left = (W - f) / 2;
  return {left, 0, left + f, H};
}

CTskCfg::CTskCfg(PreviewTaskConfig* working, DSTranscodeConfig* task, QWidget* parent)
    : QDialog(parent), working_(working), task_(task) {
  setWindowTitle(QStringLiteral("任务配置"));
  setObjectName(QStringLiteral("129"));
  tabs_ = new CfgTabCtrl(this);
  tabs_->setGeometry(QRect(QPoint(kMargin, kMargin), kTabSize));

  // Start-up code runs in this order: audio, declaration, subtitle, logo, video, general.
  auto* audio = new Label_Audio(working_, tabs_);
  auto* declaration = new Label_Declare(working_, tabs_);
  auto* subtitle = new Label_Subtitle(working_, tabs_);
  auto* logo = new Label_Logo(working_, tabs_);
  auto* video = new Label_Video(working_, tabs_);
  auto* general = new LabelNomal(working_, tabs_);
  // Tab order, which differs from the creation order above. The titles below are matched by index,
  // so both lists must change together.
  pages_ = {general, video, audio, subtitle, logo, declaration};
  const char* const titles[] = {"常规", "图像", "声音", "字幕", "LOGO", "声明"};
  for (size_t i = 0; i < pages_.size(); ++i) tabs_->AddPage(pages_[i], QString::fromUtf8(titles[i]));
  tabs_->ShowPage(0);

  // QRect::bottom() is top + height - 1, here 5 + 440 - 1 = 444, which puts the buttons at 454 and
  // makes the dialog 490 high.
  const int buttonTop = tabs_->geometry().bottom() + 10;
  auto makeButton = [&](int id, const char* text, int x) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::number(id));
    button->setGeometry(x, buttonTop, 85, 26);
    return button;
  };
  QPushButton* ok = makeButton(1, "确定", kMargin + kTabSize.width() - 275);
  QPushButton* cancel = makeButton(2, "取消", kMargin + kTabSize.width() - 185);
  QPushButton* apply = makeButton(1016, "应用", kMargin + kTabSize.width() - 95);
  previewButton_ = makeButton(1017, "打开预览", kMargin);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] {
    // Must come before accept(), which ends in done() and detaches the preview.
    Apply();
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply, &QPushButton::clicked, this, &CTskCfg::Apply);
  connect(previewButton_, &QPushButton::clicked, this, &CTskCfg::TogglePreview);

  // The preview box lies right of the tab control, outside the collapsed dialog.
  videoBox_ = new VideoSurfaceWidget(this);
  videoBox_->setObjectName(QStringLiteral("1042"));
  videoBox_->setGeometry(QRect(QPoint(tabs_->geometry().right() + 1 + 10, tabs_->y() + 20), kBoxSize));
  setFixedSize(CollapsedWidth(), buttonTop + 26 + 10);

  // Runs once all pages and buttons exist, since it changes each of them. Cancel stays enabled as
  // the way out.
  if (working_->state != TaskConfiguring) {
    previewButton_->setEnabled(false);
    apply->setEnabled(false);
    ok->setEnabled(false);
    working_->livePreview = false;
    for (ConfigPage* page : pages_) page->MakeReadOnly();
  }
}

// Covers a dialog destroyed without passing through done(). It uses working_, which therefore has
// to outlive the dialog.
CTskCfg::~CTskCfg() { StopPreview(); }

int CTskCfg::CollapsedWidth() const { return tabs_->width() + 10; }

// 470 + 400 + 30 = 900; the box spans 485 to 885, which leaves 15 to its right.
int CTskCfg::ExpandedWidth() const { return tabs_->width() + videoBox_->width() + 30; }

void CTskCfg::TogglePreview() {
  // StartPreview is tried once per dialog, on the first press. Later presses only change the
  // width, so a started graph keeps running while the preview is folded away.
  if (collapsed_ && firstToggle_) {
    setFixedWidth(ExpandedWidth());
    collapsed_ = false;
    firstToggle_ = false;
    if (StartPreview()) previewButton_->setText(QStringLiteral("收起预览"));
    return;
  }
  collapsed_ = !collapsed_;
  setFixedWidth(collapsed_ ? CollapsedWidth() : ExpandedWidth());
  previewButton_->setText(collapsed_ ? QStringLiteral("打开预览") : QStringLiteral("收起预览"));
}

bool CTskCfg::StartPreview() {
  const bool sized =
      (working_->videoEncoder == EncoderVP8 || working_->videoEncoder == EncoderH264) && working_->videoParams;
  // Without usable encoder dimensions a 2:1 picture is assumed: 200x100 in the 400x300 box gives
  // (0, 50, 400, 250).
  const int w = sized ? working_->videoParams->width : 200, h = sized ? working_->videoParams->height : 100;
  const RECT fit = FitPicture(w, h, videoBox_->width(), videoBox_->height());
  // Window, rectangle and event target are set before Run, so the picture appears in place from
  // the start; the first refusal ends the sequence and the graph is not run.
  if (!working_->AttachVideoWindow(videoBox_->Handle())) return false;
  if (!working_->SetVideoRect(fit.left, fit.top, fit.right, fit.bottom)) return false;
  if (!working_->SetEventWindow(&events_)) return false;
  return working_->RunPreview();
}

void CTskCfg::Apply() {
  // Every page finishes its pending edits first, because ApplyTo copies only what is in the
  // working record.
  for (ConfigPage* page : pages_) page->FinishEditing();
  working_->ApplyTo(*task_);
}

void CTskCfg::StopPreview() {
  events_.Detach();
  working_->DetachWindows();
}

void CTskCfg::done(int result) {
  // QDialog's accept() and reject() both end here, so every button that closes the dialog stops
  // the preview first.
  StopPreview();
  QDialog::done(result);
}

bool CTskCfg::event(QEvent* e) {
  if (e->type() == PostedMessageEvent::EventType()) {
    // Other posted messages are consumed without action. The cast relies on the event type tested
    // above.
    if (static_cast<PostedMessageEvent*>(e)->message == kPreviewEventMessage) working_->HandlePreviewEvents();
    return true;
  }
  return QDialog::event(e);
}

bool RunTaskConfigDialog(QWidget* parent, DSTranscodeConfig& task) {
  PreviewTaskConfig working(task);
  // The state is tested first, so a task that may not be changed opens without a graph being
  // built.
  if (working.state == TaskConfiguring && !working.BuildPreview()) {
    task.errorText = working.errorText;
    return false;
  }
  // Declared after working, so the dialog is destroyed first and its destructor can still use the
  // copy. The result of exec() is not passed on: true means that the dialog was shown, not that it
  // was accepted.
  CTskCfg dialog(&working, &task, parent);
  dialog.exec();
  return true;
}
