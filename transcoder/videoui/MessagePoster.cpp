/*
 * Wraps a message in a Qt event and queues it for the target until Detach clears it.
 */
#include "transcoder/videoui/MessagePoster.h"

#include <QCoreApplication>

QEvent::Type PostedMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void MessagePoster::Detach() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
}

bool MessagePoster::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Held through postEvent, so Detach cannot return while a post still uses the target.
  std::lock_guard lock(mutex_);
  if (!target_) return false;
  QCoreApplication::postEvent(target_, new PostedMessageEvent(msg, wParam, lParam));
  return true;
}
