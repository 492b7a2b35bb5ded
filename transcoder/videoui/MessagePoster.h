// MessagePoster: a window handle for the platform that only receives posted messages.
//
// The graph runtime posts window messages (the preview graph's event notification, 1037)
// from its own threads through WindowSurface::Post. A MessagePoster turns each into a
// PostedMessageEvent queued to a QObject, which handles it on its own (the UI) thread.
// Detach() (called by the target before it goes) makes later posts fail instead of
// reaching a destroyed object; the lock makes Post and Detach exclusive.
#pragma once

#include "platform/dshow/Window.h"

#include <QEvent>
#include <QObject>
#include <mutex>

class PostedMessageEvent : public QEvent {
 public:
  static QEvent::Type EventType();
  PostedMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam)
      : QEvent(EventType()), message(msg), wParam(wParam), lParam(lParam) {}
  const UINT message;
  const WPARAM wParam;
  const LPARAM lParam;
};

class MessagePoster : public WindowSurface {
 public:
  explicit MessagePoster(QObject* target) : target_(target) {}
  ~MessagePoster() { Detach(); }

  void Detach();
  bool Post(UINT msg, WPARAM wParam, LPARAM lParam) override;
  RECT ClientRect() override { return {0, 0, 0, 0}; }
  void Present(const SurfaceImage&, const RECT&) override {}
  void Fill(const RECT&, COLORREF) override {}

 private:
  std::mutex mutex_;  // guards target_ against a post racing Detach
  QObject* target_;
};
