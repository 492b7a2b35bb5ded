#include "transcoder/ui/InstanceChannel.h"

#include "platform/kernel/NamedMutexLock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'O', 'R', 'X', '1'};
constexpr qsizetype kHeaderBytes = 8;          // magic and payload length
constexpr quint32 kMaxPayloadBytes = 1 << 20;  // 1 MiB: thousands of paths
constexpr int kMessageTimeoutMs = 5000;        // a sender that stalls is dropped after this
constexpr int kConnectRetryMs = 100;           // the first instance may not listen yet
constexpr int kDeferredAddRetryMs = 500;       // waiting for the program's dialogs to close

QByteArray EncodeMessage(const QStringList& paths) {
  QByteArray payload;
  for (const QString& path : paths) payload += path.toUtf8() + '\0';
  QByteArray message(kMagic, sizeof kMagic);
  const quint32 length = qToLittleEndian(static_cast<quint32>(payload.size()));
  message.append(reinterpret_cast<const char*>(&length), sizeof length);
  return message + payload;
}

QStringList DecodePayload(const QByteArray& payload) {
  QStringList paths;
  for (const QByteArray& path : payload.split('\0'))
    if (!path.isEmpty()) paths << QString::fromUtf8(path);
  return paths;
}

// Whether the process at the other end of the local socket runs as this user.
bool PeerIsThisUser(const QLocalSocket& socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == ::getuid();
}

// No dialog, message box or menu of the program is open over window.
bool WindowIsIdle(const QWidget& window) {
  const QWidget* modal = QApplication::activeModalWidget();
  return (modal == nullptr || modal == &window) && QApplication::activePopupWidget() == nullptr;
}

void BringToFront(QWidget& window) {
  window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window.show();
  window.raise();
  window.activateWindow();
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != &window) {
    modal->raise();
    modal->activateWindow();
  }
}

void AddWhenIdle(QWidget& window, const QStringList& paths, const std::function<void(const QStringList&)>& addPaths) {
  if (paths.isEmpty()) return;
  if (WindowIsIdle(window)) {
    addPaths(paths);
    return;
  }
  QTimer::singleShot(kDeferredAddRetryMs, &window,
                     [&window, paths, addPaths] { AddWhenIdle(window, paths, addPaths); });
}

}  // namespace

QString InstanceSocketPath() {
  DWORD error = 0;
  const std::string folder = UserRuntimeFolder(error);
  return folder.empty() ? QString() : QString::fromStdString(folder) + "/orx-transcoder.socket";
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
}

bool InstanceServer::Listen(const QString& path) {
  if (path.isEmpty()) return false;
  QLocalServer::removeServer(path);
  return server_.listen(path);
}

void InstanceServer::OnNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsThisUser(*socket)) {
      socket->abort();
      continue;
    }
    // Qt stops reading from the connection once this much is buffered.
    socket->setReadBufferSize(kHeaderBytes + kMaxPayloadBytes);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    // A connection whose message was read is gone by then; one still here has stalled.
    QTimer::singleShot(kMessageTimeoutMs, socket, &QLocalSocket::abort);
    OnReadyRead(socket);  // bytes may have come with the connection
  }
}

void InstanceServer::OnReadyRead(QLocalSocket* socket) {
  if (socket->bytesAvailable() < kHeaderBytes) return;
  const QByteArray header = socket->peek(kHeaderBytes);
  quint32 length = 0;
  std::memcpy(&length, header.constData() + sizeof kMagic, sizeof length);
  length = qFromLittleEndian(length);
  if (!header.startsWith(QByteArray(kMagic, sizeof kMagic)) || length > kMaxPayloadBytes) {
    socket->abort();
    return;
  }
  if (socket->bytesAvailable() < kHeaderBytes + length) return;
  socket->skip(kHeaderBytes);
  const QStringList paths = DecodePayload(socket->read(length));
  QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);  // one message per connection
  socket->disconnectFromServer();
  emit activationRequested(paths);
}

namespace {

// One message on a connection of its own; true once it is handed over whole (the running
// instance reads it when its event loop runs: a busy start must not hold the later one).
bool SendMessage(const QString& path, const QByteArray& message, const std::function<int()>& left) {
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(path);
    if (socket.waitForConnected(left())) break;
    if (left() <= kConnectRetryMs) return false;
    QThread::msleep(kConnectRetryMs);
  }
  socket.write(message);
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(left())) return false;
  socket.disconnectFromServer();
  return true;
}

}  // namespace

bool TellRunningInstance(const QString& path, const QStringList& paths, int timeoutMs) {
  if (path.isEmpty()) return false;
  QElapsedTimer clock;
  clock.start();
  const std::function<int()> left = [&] { return std::max<int>(0, timeoutMs - static_cast<int>(clock.elapsed())); };
  // More paths than one message may carry go in several (a path is a few KiB at most).
  QStringList batch;
  qsizetype batchBytes = 0;
  for (const QString& file : paths) {
    const qsizetype bytes = file.toUtf8().size() + 1;
    if (!batch.isEmpty() && batchBytes + bytes > kMaxPayloadBytes) {
      if (!SendMessage(path, EncodeMessage(batch), left)) return false;
      batch.clear();
      batchBytes = 0;
    }
    batch << file;
    batchBytes += bytes;
  }
  return SendMessage(path, EncodeMessage(batch), left);
}

QStringList PathArguments(const QStringList& arguments, const QString& startFolder) {
  QStringList paths;
  const QDir start(startFolder);
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    if (arguments[i].isEmpty()) continue;
    const QString path = QDir::cleanPath(start.absoluteFilePath(arguments[i]));
    if (QFileInfo::exists(path)) paths << path;
  }
  return paths;
}

void ServeLaterStarts(InstanceServer& server, QWidget& window, std::function<void(const QStringList&)> addPaths) {
  QObject::connect(&server, &InstanceServer::activationRequested, &window,
                   [&window, addPaths = std::move(addPaths)](const QStringList& paths) {
                     BringToFront(window);
                     AddWhenIdle(window, paths, addPaths);
                   });
}
