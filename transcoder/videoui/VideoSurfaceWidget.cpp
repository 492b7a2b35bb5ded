/*
 * Keeps the latest picture and background fills that streaming threads hand in, and paints them on
 * the UI thread. Present and Fill change the stored state under mutex_ and then go through
 * QueueRepaint, which posts a private message to the widget itself. event() turns that message
 * into update() and passes other posted messages to onMessage. paintEvent then draws from the
 * stored state under the same lock.
 */
#include "transcoder/videoui/VideoSurfaceWidget.h"

#include <QPainter>

namespace {
// A repaint request queued by a streaming thread.
constexpr UINT kRepaintMessage = 0x7FFF;

// RECT's right and bottom lie outside the area while QRect's corner points lie inside it, hence
// the - 1: {0, 0, 640, 360} becomes corners (0, 0) and (639, 359), a width of 640.
QRect ToQRect(const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }
}  // namespace

VideoSurfaceWidget::VideoSurfaceWidget(QWidget* parent) : QWidget(parent), size_(size()) {
  // Qt does not erase the background for this widget, so paintEvent must cover every pixel; its
  // black fill does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// poster_ is declared before the mutex and the picture, so its own destructor would detach only
// after they are gone.
VideoSurfaceWidget::~VideoSurfaceWidget() { poster_.Detach(); }

int VideoSurfaceWidget::PresentCount() {
  std::lock_guard lock(mutex_);
  return presents_;
}

QImage VideoSurfaceWidget::Snapshot() { return grab().toImage(); }

QImage VideoSurfaceWidget::Picture() {
  std::lock_guard lock(mutex_);
  return picture_;
}

bool VideoSurfaceWidget::Post(UINT msg, WPARAM wParam, LPARAM lParam) { return poster_.Post(msg, wParam, lParam); }

RECT VideoSurfaceWidget::ClientRect() {
  std::lock_guard lock(mutex_);
  return {0, 0, size_.width(), size_.height()};
}

void VideoSurfaceWidget::Present(const SurfaceImage& image, const RECT& destination) {
  {
    std::lock_guard lock(mutex_);
    // This QImage constructor only wraps the caller's buffer; copy() gives the widget pixels of
    // its own that stay valid after the call returns.
    picture_ = QImage(image.pixels, image.width, image.height, image.stride, QImage::Format_RGB32).copy();
    pictureRect_ = ToQRect(destination);
    ++presents_;
  }
  QueueRepaint();
}

void VideoSurfaceWidget::Fill(const RECT& area, COLORREF color) {
  {
    std::lock_guard lock(mutex_);
    const QRect rect = ToQRect(area);
    if (rect.contains(pictureRect_)) picture_ = QImage();
    // Fills hidden by the new one are dropped, so repeated fills of the same area do not make the
    // list grow.
    std::erase_if(fills_, [&](const auto& fill) { return rect.contains(fill.first); });
    // COLORREF holds red in its lowest byte: 0x0000FF is red and 0xFF0000 is blue.
    fills_.emplace_back(rect, QColor(color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF));
  }
  QueueRepaint();
}

void VideoSurfaceWidget::QueueRepaint() {
  {
    std::lock_guard lock(mutex_);
    // One message covers all pictures that arrive before the UI thread gets to it.
    if (repaintQueued_) return;
    repaintQueued_ = true;
  }
  poster_.Post(kRepaintMessage, 0, 0);
}

bool VideoSurfaceWidget::event(QEvent* e) {
  if (e->type() != PostedMessageEvent::EventType()) return QWidget::event(e);
  const auto* posted = static_cast<PostedMessageEvent*>(e);
  if (posted->message == kRepaintMessage) {
    {
      std::lock_guard lock(mutex_);
      // Cleared before update(), so a picture arriving from here on queues a repaint of its own.
      repaintQueued_ = false;
    }
    update();
  } else if (onMessage) {
    onMessage(posted->message, posted->wParam, posted->lParam);
  }
  return true;
}

void VideoSurfaceWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  std::lock_guard lock(mutex_);
  // Oldest fill first, so newer ones lie on top; the picture is drawn over them all.
  for (const auto& [area, colour] : fills_) painter.fillRect(area, colour);
  if (picture_.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(pictureRect_, picture_);
}

void VideoSurfaceWidget::resizeEvent(QResizeEvent* e) {
  {
    std::lock_guard lock(mutex_);
    size_ = size();
  }
  QWidget::resizeEvent(e);
}
