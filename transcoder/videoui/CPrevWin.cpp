/*
 * Shows the preview of one attached task, which comes either from a bridge in this process or from
 * a worker's ring read on a timer. Attaching one source drops the other, so at most one is set.
 * OpenPreview picks the source, places the window and marks it open; Shut undoes that for both the
 * close box and ClosePreview. Only ClosePreview also forgets the task, so after the close box the
 * same task can be opened again.
 */
#include "transcoder/videoui/CPrevWin.h"

#include "transcoder/engine/LossyTranscoder.h"
#include "transcoder/engine/PreviewBridge.h"
#include "transcoder/workers/PreviewRing.h"
#include "transcoder/workers/WorkerTranscoder.h"

#include <QCloseEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {
// Room left around the picture for the window manager's frame and title bar.
constexpr int kFrameRoom = 64;
constexpr int kMinimumSide = 32;
}  // namespace

CPrevWin::CPrevWin() : VideoSurfaceWidget(nullptr), ringTimer_(new QTimer(this)) {
  ringTimer_->setInterval(kRingPollMs);
  connect(ringTimer_, &QTimer::timeout, this, &CPrevWin::ShowRing);
  setWindowTitle(QStringLiteral("Preview"));
  setObjectName(QStringLiteral("Preview"));
  setCursor(Qt::ArrowCursor);
}

CPrevWin::~CPrevWin() { DetachTranscoder(); }

void CPrevWin::AttachTranscoder(LossyTranscoder* transcoder) {
  // Attaching the same transcoder again leaves an open preview running. Detaching clears both
  // pointers, so the new one is stored afterwards.
  if (transcoder_ != transcoder || worker_) DetachTranscoder();
  transcoder_ = transcoder;
}

void CPrevWin::AttachWorker(WorkerTranscoder* worker) {
  if (worker_ != worker || transcoder_) DetachTranscoder();
  worker_ = worker;
  // The weak pointer tells whether the worker still exists; worker_ may be dereferenced only while
  // it has not expired.
  workerAlive_ = worker ? worker->Alive() : std::weak_ptr<void>();
}

void CPrevWin::DetachTranscoder() { ClosePreview(); }

PreviewBridge* CPrevWin::Bridge() const { return transcoder_ ? transcoder_->Bridge() : nullptr; }

bool CPrevWin::CanPreview() const {
  if (worker_) return !workerAlive_.expired() && worker_->Task().losslessMode != LosslessChosen;
  return Bridge() != nullptr;
}

// A 1920 x 1080 picture with 140 cropped at top and bottom gives 1920 x 800. Other encoders, or
// missing parameters, give the 32 x 32 minimum.
QSize CPrevWin::PreviewSize(const DSTranscodeConfig& task) {
  int w = 0, h = 0;
  if ((task.videoEncoder == EncoderVP8 || task.videoEncoder == EncoderH264) && task.videoParams) {
    w = task.videoParams->width - task.cropRect.left - task.cropRect.right;
    h = task.videoParams->height - task.cropRect.top - task.cropRect.bottom;
  }
  return {std::max(w, 32), std::max(h, 32)};
}

// The smaller ratio wins so both sides fit: 1920 x 1080 on an area of 1024 x 604 has room for 960
// x 540, so the scale is 0.5.
QSize CPrevWin::FitToScreen(QSize picture, QSize available) {
  const int roomW = std::max(available.width() - kFrameRoom, kMinimumSide);
  const int roomH = std::max(available.height() - kFrameRoom, kMinimumSide);
  if (picture.width() <= roomW && picture.height() <= roomH) return picture;
  const double scale = std::min(double(roomW) / picture.width(), double(roomH) / picture.height());
  return {std::max(int(picture.width() * scale), kMinimumSide), std::max(int(picture.height() * scale), kMinimumSide)};
}

bool CPrevWin::OpenPreview(QWidget* owner) {
  PreviewBridge* bridge = Bridge();
  const bool onWorker = worker_ && !workerAlive_.expired();
  if ((!bridge && !onWorker) || open_) return open_;
  const DSTranscodeConfig& task = onWorker ? worker_->Task() : transcoder_->Task();
  if (task.state != TaskRunning && task.state != TaskPaused) return false;
  // The ring is opened before the window is touched, so a failure leaves nothing to undo.
  if (onWorker && !OpenRing()) return false;
  owner_ = owner;
  if (owner_) {
    setParent(owner_, Qt::Window);
    setWindowModality(Qt::WindowModal);
  }
  // The handle is taken after setParent, because a reparent replaces the native window.
  if (bridge) {
    bridge->window = Handle();
    bridge->Start();
  }
  const QScreen* screen = owner_ ? owner_->screen() : this->screen();
  QSize size = PreviewSize(task);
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
  // resizeEvent passes no size on while open_ is still false, so the bridge gets the first size
  // here.
  if (bridge) bridge->Resize(width(), height());
  open_ = true;
  return true;
}

bool CPrevWin::OpenRing() {
  ring_ = PreviewRingReader::Map(worker_->StartPreview());
  if (!ring_) {
    worker_->StopPreview();  // a worker that made a ring the window cannot read
    return false;
  }
  ringTimer_->start();
  return true;
}

void CPrevWin::ShowRing() {
  int w = 0, h = 0;
  if (!ring_ || !ring_->ReadNewest(ringPicture_, w, h)) return;
  // Four bytes per pixel make the stride, 2560 for a width of 640; the target is the whole client
  // area.
  Present(SurfaceImage{ringPicture_.data(), w, h, w * 4}, RECT{0, 0, width(), height()});
}

void CPrevWin::ClosePreview() {
  // Shut needs the pointers that are cleared below, so it runs first.
  if (open_) {
    Shut();
    hide();
  }
  transcoder_ = nullptr;
  worker_ = nullptr;
  workerAlive_.reset();
}

void CPrevWin::Shut() {
  if (ring_) {
    ringTimer_->stop();
    ring_.reset();
    // The worker may already be gone; then unmapping the ring is all that is left to do.
    if (!workerAlive_.expired()) worker_->StopPreview();
  }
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
      // The window may have been opened again before this runs, and must then keep its new owner.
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
