// InstanceChannel: how a later start of the window program reaches the running one.
//
// The program runs once per user (the named single-instance lock of main). A later start
// (a second click on the menu entry, "Open with" on a video in a file manager) must not end
// silently: the running window comes to the front and takes the files it was given as new
// tasks, and the later start then ends with 0.
//
// The way. The instance that holds the lock listens on a local socket,
// "<runtime folder>/orx-transcoder.socket" (the lock's own per-user folder: $XDG_RUNTIME_DIR,
// else /tmp/orx-<uid>, both private to the user). A later start connects and sends one
// message:
//   "ORX1", a u32 (little-endian) payload length, the payload: every path as UTF-8 followed
//   by a zero byte (a path never holds one),
// and closes. The running instance reads it when its event loop runs; the later start does
// not wait for that (a running instance still busy with its own start, registering the
// components, must not hold it).
// A payload over 1 MiB (some thousands of paths; a later start with more sends several
// messages) or a connection of another user (checked with the socket's peer credentials; the
// folder already keeps other users out) is dropped, as is a message not complete within
// 5 s. The later start retries the connection for a while, because the first instance
// listens only once its start has got that far.
//
// Threads: everything runs on the user-interface thread; the later start's side blocks.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <functional>

class QLocalSocket;
class QWidget;

// The socket of this user's running instance; empty when there is no safe folder.
QString InstanceSocketPath();

// The running instance's side.
class InstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit InstanceServer(QObject* parent = nullptr);

  // Listens at path. Only the holder of the single-instance lock calls it, so a socket file
  // found there was left by a crashed instance and is replaced. False when listening failed
  // (ErrorText says why); the program then runs as before, without this door.
  bool Listen(const QString& path);
  QString ErrorText() const { return server_.errorString(); }

 signals:
  // A later start asked for the window, with these absolute paths (possibly none).
  void activationRequested(const QStringList& paths);

 private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);

  QLocalServer server_;
};

// The later start's side: tells the instance at path to come to the front and add paths
// (absolute). Waits at most timeoutMs in all, connection retries included. True when every
// message was handed over.
bool TellRunningInstance(const QString& path, const QStringList& paths, int timeoutMs);

// The command line's paths: every argument after the program name that names an existing
// file or folder, made absolute against startFolder (the folder the program was started
// in, before it changed to its own). Anything else (a stray option) is left out.
QStringList PathArguments(const QStringList& arguments, const QString& startFolder);

// Answers later starts for window: brings it (and a dialog open over it) to the front, out
// of a minimised or hidden state, and hands their paths to addPaths once no dialog or menu
// of the program is open (such a dialog may be working on the list; the paths wait,
// checked every 500 ms, and are never dropped).
void ServeLaterStarts(InstanceServer& server, QWidget& window, std::function<void(const QStringList&)> addPaths);
