#include "transcoder/videoui/CPrevWin.h"

#include "transcoder/engine/LossyTranscoder.h"
#include "transcoder/engine/PreviewBridge.h"

#include <QCloseEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {
// Room left around the picture for the window manager's frame and title bar.
constexpr int kFrameRoom = 64;
constexpr int kMinimumSide = 32;
}  // namespace

CPrevWin::CPrevWin() : VideoSurfaceWidget(nullptr) {
  setWindowTitle(QStringLiteral("Preview"));
  setObjectName(QStringLiteral("Preview"));
  setCursor(Qt::ArrowCursor);
}

CPrevWin::~CPrevWin() { DetachTranscoder(); }

void CPrevWin::AttachTranscoder(LossyTranscoder* transcoder) {
  if (transcoder_ != transcoder) DetachTranscoder();
  transcoder_ = transcoder;
}

void CPrevWin::DetachTranscoder() { ClosePreview(); }

PreviewBridge* CPrevWin::Bridge() const { return transcoder_ ? transcoder_->Bridge() : nullptr; }

bool CPrevWin::CanPreview() const { return Bridge() != nullptr; }

QSize CPrevWin::PreviewSize(const DSTranscodeConfig& task) {
  int w = 0, h = 0;
  if ((task.videoEncoder == EncoderVP8 || task.videoEncoder == EncoderH264) && task.videoParams) {
    w = task.videoParams->width - task.cropRect.left - task.cropRect.right;
    h = task.videoParams->height - task.cropRect.top - task.cropRect.bottom;
  }
  return {std::max(w, 32), std::max(h, 32)};
}

QSize CPrevWin::FitToScreen(QSize picture, QSize available) {
  const int roomW = std::max(available.width() - kFrameRoom, kMinimumSide);
  const int roomH = std::max(available.height() - kFrameRoom, kMinimumSide);
  if (picture.width() <= roomW && picture.height() <= roomH) return picture;
  const double scale = std::min(double(roomW) / picture.width(), double(roomH) / picture.height());
  return {std::max(int(picture.width() * scale), kMinimumSide), std::max(int(picture.height() * scale), kMinimumSide)};
}

bool CPrevWin::OpenPreview(QWidget* owner) {
  PreviewBridge* bridge = Bridge();
  if (!bridge || open_) return open_;
  const int32_t state = transcoder_->Task().state;
  if (state != TaskRunning && state != TaskPaused) return false;
  owner_ = owner;
  if (owner_) {
    setParent(owner_, Qt::Window);
    setWindowModality(Qt::WindowModal);
  }
  bridge->window = Handle();
  bridge->Start();
  const QScreen* screen = owner_ ? owner_->screen() : this->screen();
  QSize size = PreviewSize(transcoder_->Task());
  if (screen) {
    const QRect area = screen->availableGeometry();
    size = FitToScreen(size, area.size());
    setGeometry(
        QRect(area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size));
  } else {
    resize(size);
  }
  show();
  raise();
  activateWindow();
  bridge->Resize(width(), height());
  open_ = true;
  return true;
}

void CPrevWin::ClosePreview() {
  if (open_) {
    Shut();
    hide();
  }
  transcoder_ = nullptr;
}

void CPrevWin::Shut() {
  if (PreviewBridge* bridge = Bridge()) {
    bridge->StopDisplay();
    bridge->window = nullptr;
    bridge->ApplyWindow();
  }
  open_ = false;
  if (owner_) {
    hide();
    setWindowModality(Qt::NonModal);
    // Later: this can run inside the close event of the native window a reparent replaces.
    QTimer::singleShot(0, this, [this] {
      if (!open_ && parentWidget()) setParent(nullptr, Qt::Window);
    });
  }
  owner_.clear();
}

void CPrevWin::resizeEvent(QResizeEvent* e) {
  VideoSurfaceWidget::resizeEvent(e);
  if (PreviewBridge* bridge = Bridge(); bridge && open_) bridge->Resize(width(), height());
}

void CPrevWin::closeEvent(QCloseEvent* e) {
  if (open_) Shut();
  e->accept();
}
