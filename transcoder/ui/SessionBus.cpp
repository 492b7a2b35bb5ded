/*
 * Each call builds its own D-Bus interface object and gives up early when the bus or service does
 * not answer. The sleep lock is the one state kept between calls, as a file descriptor.
 */
#include "transcoder/ui/SessionBus.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <unistd.h>

namespace {

QDBusInterface Login1() {
  return QDBusInterface("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                        QDBusConnection::systemBus());
}

}  // namespace

bool ShutDownComputer() {
  if (!QDBusConnection::systemBus().isConnected()) return false;
  QDBusInterface manager = Login1();
  if (!manager.isValid()) return false;
  const QDBusMessage reply = manager.call("PowerOff", true);
  // An error reply, such as a refused permission, counts as failure.
  return reply.type() == QDBusMessage::ReplyMessage;
}

void SleepInhibitor::Acquire() {
  // A second Acquire while holding keeps the first descriptor, which would otherwise be
  // overwritten and never closed.
  if (Held() || !QDBusConnection::systemBus().isConnected()) return;
  QDBusInterface manager = Login1();
  if (!manager.isValid()) return;
  const QDBusReply<QDBusUnixFileDescriptor> reply =
      manager.call("Inhibit", "sleep", "ORXTranscoder", QString::fromUtf8("正在转码"), "block");
  // The reply closes its own descriptor when it goes out of scope, so a duplicate keeps the lock.
  if (reply.isValid() && reply.value().isValid()) fd_ = ::dup(reply.value().fileDescriptor());
}

void SleepInhibitor::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void NotifyDesktop(const QString& summary, const QString& body) {
  if (!QDBusConnection::sessionBus().isConnected()) return;
  QDBusInterface notifications("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", QDBusConnection::sessionBus());
  if (!notifications.isValid()) return;
  // NoBlock queues the message without waiting for an answer.
  notifications.call(QDBus::NoBlock, "Notify", "ORXTranscoder", 0u, "video-x-generic", summary, body, QStringList(),
                     QVariantMap(), -1);
}
