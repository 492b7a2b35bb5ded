// The window program's start, offscreen: Qt's own texts in Chinese, the channel through
// which a later start reaches the running instance (messages, refusals, a stale socket, a
// server that is not listening yet), the window brought to the front with the paths added
// only once no dialog is open, the command line's paths, and two real starts of Transcoder:
// against a lock holder played by this test, and against a real first instance whose list
// file then holds the later start's file.
#include "transcoder/tasks/TaskList.h"
#include "transcoder/tasks/TaskListFile.h"
#include "transcoder/ui/InstanceChannel.h"
#include "transcoder/ui/QtTranslation.h"

#include "platform/kernel/Sync.h"

#include "tests/support/ProgramFolder.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>

namespace {

QString Utf(const char* text) { return QString::fromUtf8(text); }

// The later start's side on a thread of its own (it blocks), as the later process runs it.
std::future<bool> AskInBackground(const QString& path, const QStringList& paths, int timeoutMs) {
  return std::async(std::launch::async, [=] { return TellRunningInstance(path, paths, timeoutMs); });
}

// Sends raw bytes and answers whether the server closed the connection within 10 s (it
// drops a message not complete after 5 s).
std::future<bool> SendRawInBackground(const QString& path, const QByteArray& bytes) {
  return std::async(std::launch::async, [=] {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000)) return false;
    socket.write(bytes);
    socket.waitForBytesWritten(5000);
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(10000);
  });
}

QByteArray Header(const char* magic, quint32 length) {
  QByteArray header(magic, 4);
  const quint32 little = qToLittleEndian(length);
  header.append(reinterpret_cast<const char*>(&little), 4);
  return header;
}

// Waits for a background sender's result, running this thread's event loop meanwhile (the
// server answers on it); false after 20 s, so the test never hangs.
bool Ready(std::future<bool>& result) {
  for (int waited = 0; waited < 20000; waited += 20) {
    if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
    QTest::qWait(20);
  }
  return false;
}

// A program folder of its own for a real Transcoder (ProgramFolder.h), so that the list file
// it saves is the test's.
void MakeProgramFolder(const QString& folder) {
  orxtest::MakeProgramFolder(ORX_BIN_DIR, folder.toStdString(), "Transcoder");
}

}  // namespace

class ProgramStartTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(runtime_.isValid()); }

  // Standard buttons, as every file, font, colour dialog and message box shows them.
  void qtTextsAreChinese() {
    QVERIFY2(InstallQtChineseTranslation(*qApp), "qtbase_zh_CN is missing: install qt6-translations-l10n");
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::Open);
    // With their keyboard mnemonics where Qt gives them one: "是(&Y)".
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), Utf("取消"));
    QCOMPARE(box.button(QDialogButtonBox::Yes)->text(), Utf("是(&Y)"));
    QCOMPARE(box.button(QDialogButtonBox::Open)->text(), Utf("打开"));
  }

  void laterStartDeliversItsPaths() {
    InstanceServer server;
    QVERIFY2(server.Listen(SocketPath()), qPrintable(server.ErrorText()));
    QSignalSpy requests(&server, &InstanceServer::activationRequested);
    const QStringList paths{"/home/用户/视频/a b.mp4", "/tmp/x.mkv", "/tmp/\xF0\x9F\x8E\xAC.avi"};
    std::future<bool> answered = AskInBackground(SocketPath(), paths, 5000);
    QVERIFY(requests.wait(10000));
    QVERIFY(Ready(answered));
    QVERIFY(answered.get());
    QCOMPARE(requests.at(0).at(0).toStringList(), paths);

    // A start without files only asks for the window.
    answered = AskInBackground(SocketPath(), {}, 5000);
    QVERIFY(requests.wait(10000));
    QVERIFY(Ready(answered) && answered.get());
    QCOMPARE(requests.at(1).at(0).toStringList(), QStringList());

    // More than one message carries (1 MiB) arrives whole, in order, in several requests.
    QStringList many;
    for (int i = 0; i < 3000; ++i) many << QString("/videos/%1/").arg(i) + QString(400, QChar(u'长')) + ".mkv";
    answered = AskInBackground(SocketPath(), many, 10000);
    QVERIFY(Ready(answered) && answered.get());
    QStringList received;
    const auto collect = [&] {
      received.clear();
      for (qsizetype i = 2; i < requests.size(); ++i) received << requests.at(i).at(0).toStringList();
      return received.size() == many.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(collect(), 10000);
    QVERIFY(requests.size() > 3);
    QCOMPARE(received, many);
  }

  // A connection that does not follow the message format is closed unanswered.
  void malformedMessagesAreDropped_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("wrong magic") << Header("ORX9", 0);
    QTest::newRow("payload over 1 MiB") << Header("ORX1", (1u << 20) + 1);
    QTest::newRow("length larger than sent") << Header("ORX1", 100) + QByteArray("/a.mp4", 7);
  }
  void malformedMessagesAreDropped() {
    QFETCH(QByteArray, bytes);
    InstanceServer server;
    QVERIFY(server.Listen(SocketPath()));
    QSignalSpy requests(&server, &InstanceServer::activationRequested);
    std::future<bool> closed = SendRawInBackground(SocketPath(), bytes);
    QVERIFY(Ready(closed));
    QVERIFY(closed.get());
    QCOMPARE(requests.size(), 0);
  }

  // A crashed instance leaves its socket file behind; the next instance listens all the same.
  void staleSocketIsReplaced() {
    const QByteArray path = QFile::encodeName(SocketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), path.size());
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFile::exists(SocketPath()));

    InstanceServer server;
    QVERIFY2(server.Listen(SocketPath()), qPrintable(server.ErrorText()));
    QSignalSpy requests(&server, &InstanceServer::activationRequested);
    std::future<bool> answered = AskInBackground(SocketPath(), {"/a.mp4"}, 5000);
    QVERIFY(requests.wait(10000));
    QVERIFY(Ready(answered) && answered.get());
  }

  // The first instance listens only once its start got that far: the later one keeps trying.
  void laterStartWaitsForAStartingInstance() {
    InstanceServer server;
    QSignalSpy requests(&server, &InstanceServer::activationRequested);
    std::future<bool> answered = AskInBackground(SocketPath(), {"/a.mp4"}, 8000);
    QTest::qWait(700);
    QVERIFY(server.Listen(SocketPath()));
    QVERIFY(requests.wait(10000));
    QVERIFY(Ready(answered) && answered.get());
  }

  void nobodyListeningEndsWithinTheTimeout() {
    const auto start = std::chrono::steady_clock::now();
    QVERIFY(!TellRunningInstance(SocketPath(), {"/a.mp4"}, 400));
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
  }

  // The window comes out of its minimised state at once; the paths wait for an open dialog.
  void windowComesToFrontAndAddsWhenIdle() {
    InstanceServer server;
    QVERIFY(server.Listen(SocketPath()));
    QDialog window;
    window.showMinimized();
    QStringList added;
    ServeLaterStarts(server, window, [&added](const QStringList& paths) { added << paths; });

    std::future<bool> answered = AskInBackground(SocketPath(), {"/a.mp4"}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isMinimized(), 10000);
    QVERIFY(window.isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(added, QStringList{"/a.mp4"}, 10000);
    QVERIFY(Ready(answered) && answered.get());

    QDialog dialog(&window);  // e.g. the task configuration dialog, working on the list
    dialog.setModal(true);
    dialog.show();
    answered = AskInBackground(SocketPath(), {"/b.mkv"}, 5000);
    QVERIFY(Ready(answered) && answered.get());
    QTest::qWait(1200);
    QCOMPARE(added, QStringList{"/a.mp4"});
    dialog.close();
    QTRY_COMPARE_WITH_TIMEOUT(added, (QStringList{"/a.mp4", "/b.mkv"}), 5000);
  }

  void commandLinePaths() {
    QTemporaryDir start;
    QVERIFY(QDir(start.path()).mkdir("sub dir"));
    for (const char* name : {"a.mp4", "sub dir/b c.mkv"}) {
      QFile file(start.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString base = QFileInfo(start.path()).fileName();
    const QStringList arguments{"Transcoder", "a.mp4", "sub dir/b c.mkv",        "../" + base + "/a.mp4", "missing.avi",
                                "-platform",  "",      start.filePath("sub dir")};
    const QStringList expected{start.filePath("a.mp4"), start.filePath("sub dir/b c.mkv"), start.filePath("a.mp4"),
                               start.filePath("sub dir")};
    QCOMPARE(PathArguments(arguments, start.path()), expected);
  }

  // The real program as the later start: it finds the lock taken (by this test) and sends
  // its file argument, made absolute against the folder it was started in, then ends with 0.
  void realLaterStartSendsItsFile() {
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    const std::unique_ptr<void, BOOL (*)(HANDLE)> lock(CreateMutexW(nullptr, FALSE, u"ORXTranscoder"), &CloseHandle);
    const bool ours = lock && GetLastError() != ERROR_ALREADY_EXISTS;
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    QVERIFY(ours);
    InstanceServer server;
    QVERIFY(server.Listen(SocketPath()));
    QSignalSpy requests(&server, &InstanceServer::activationRequested);

    QTemporaryDir media;
    QFile clip(media.filePath("片段 1.mp4"));
    QVERIFY(clip.open(QIODevice::WriteOnly));
    QProcess later;
    later.setProcessEnvironment(Environment());
    later.setWorkingDirectory(media.path());
    later.start(QString(ORX_BIN_DIR) + "/Transcoder", {"片段 1.mp4"});
    QVERIFY(later.waitForStarted(10000));
    QVERIFY(requests.wait(20000));
    QCOMPARE(requests.at(0).at(0).toStringList(), QStringList{clip.fileName()});
    QVERIFY(later.waitForFinished(10000));
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
  }

  // Two real starts: the second hands its file to the first, whose list file then holds it.
  void secondStartAddsToTheRunningWindow() {
    QTemporaryDir program;
    MakeProgramFolder(program.path());
    QTemporaryDir media;
    QFile clip(media.filePath("clip.mp4"));
    QVERIFY(clip.open(QIODevice::WriteOnly));

    QProcess first;
    first.setProcessEnvironment(Environment());
    first.start(program.filePath("Transcoder"));
    QVERIFY(first.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SocketPath()), 30000);  // listening

    QProcess second;
    second.setProcessEnvironment(Environment());
    second.setWorkingDirectory(media.path());
    second.start(program.filePath("Transcoder"), {"clip.mp4"});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardError(), QByteArray());

    const auto listed = [&] {
      TaskList tasks;
      LoadTaskList(program.path().toStdU16String(), tasks);
      return tasks.size() == 1 && tasks[0].srcPath == clip.fileName().toStdU16String();
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 20000);
    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(10000);
  }

 private:
  QString SocketPath() const { return runtime_.filePath("orx-transcoder.socket"); }

  // A real Transcoder's surroundings: offscreen, and its own settings and runtime folders.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", config_.path());
    env.insert("XDG_RUNTIME_DIR", runtime_.path());
    return env;
  }

  QTemporaryDir runtime_;
  QTemporaryDir config_;
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ProgramStartTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ProgramStartTest.moc"
