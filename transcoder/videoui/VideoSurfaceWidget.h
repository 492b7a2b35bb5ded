// VideoSurfaceWidget: a Qt widget that a video renderer draws into.
//
// It is the WindowSurface behind a window handle given to the engine (the owner of a
// preview graph's video window, the preview bridge's clipping window). Renderers call
// Present and Fill on their streaming threads: the picture is copied into a QImage under
// the lock and a repaint is queued; paintEvent draws on the UI thread. Posted messages go
// through a MessagePoster to the widget and are handed to `onMessage` on the UI thread.
// ClientRect is read by any thread, so the size is kept under the same lock, updated on
// resize. The widget must outlive every renderer that draws into it: its owner detaches the
// renderer before destroying it; late pictures after the destructor's Detach are dropped.
#pragma once

#include "transcoder/videoui/MessagePoster.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <mutex>
#include <vector>

class VideoSurfaceWidget : public QWidget, public WindowSurface {
  Q_OBJECT
 public:
  explicit VideoSurfaceWidget(QWidget* parent = nullptr);
  ~VideoSurfaceWidget() override;

  HWND Handle() { return this; }
  // Called on the UI thread with each posted message.
  std::function<void(UINT, WPARAM, LPARAM)> onMessage;
  // The pictures presented so far (tests and screenshots).
  int PresentCount();
  // The latest picture as drawn (client area).
  QImage Snapshot();
  // The latest picture as presented, before scaling; null when none.
  QImage Picture();

  bool Post(UINT msg, WPARAM wParam, LPARAM lParam) override;
  RECT ClientRect() override;
  void Present(const SurfaceImage& image, const RECT& destination) override;
  void Fill(const RECT& area, COLORREF color) override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void QueueRepaint();

  MessagePoster poster_{this};
  std::mutex mutex_;  // guards everything below: written by streaming threads, read on paint
  QImage picture_;
  QRect pictureRect_;
  std::vector<std::pair<QRect, QColor>> fills_;
  QSize size_;
  int presents_ = 0;
  bool repaintQueued_ = false;
};
