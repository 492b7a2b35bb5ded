#include "transcoder/videoui/CPrevWin.h"

#include "transcoder/engine/LossyTranscoder.h"
#include "transcoder/engine/PreviewBridge.h"

#include <QCloseEvent>
#include <algorithm>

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

PreviewBridge* CPrevWin::Bridge() const {
  if (!transcoder_ || !transcoder_->Builder()) return nullptr;
  return transcoder_->Builder()->previewBridge.get();
}

bool CPrevWin::CanPreview() const { return Bridge() != nullptr; }

QSize CPrevWin::PreviewSize(const DSTranscodeConfig& task) {
  int w = 0, h = 0;
  if ((task.videoEncoder == EncoderVP8 || task.videoEncoder == EncoderH264) && task.videoParams) {
    w = task.videoParams->width - task.cropRect.left - task.cropRect.right;
    h = task.videoParams->height - task.cropRect.top - task.cropRect.bottom;
  }
  return {std::max(w, 32), std::max(h, 32)};
}

bool CPrevWin::OpenPreview(QWidget* owner) {
  PreviewBridge* bridge = Bridge();
  if (!bridge || open_) return open_;
  if (transcoder_->state != TaskRunning && transcoder_->state != TaskPaused) return false;
  bridge->window = Handle();
  bridge->Start();
  resize(PreviewSize(*transcoder_));
  show();
  bridge->Resize(width(), height());
  open_ = true;
  owner_ = owner;
  if (owner_) owner_->setEnabled(false);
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
  if (owner_) owner_->setEnabled(true);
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
