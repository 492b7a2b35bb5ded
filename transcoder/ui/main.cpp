// Transcoder: the window program. One instance per user; the program folder (components)
// is the folder of this executable, made the current directory first so that a start from
// anywhere else never reads or deletes foreign files. The list file and the logs are in
// DataFolder(program folder). A later start hands its file arguments to the running
// instance, which comes to the front (InstanceChannel), and ends with 0.
#include "transcoder/tasks/DataFolder.h"
#include "transcoder/tasks/DebugLogSink.h"
#include "transcoder/tasks/EngineTranscoder.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/ui/CTranscoderDlg.h"
#include "transcoder/ui/InstanceChannel.h"
#include "transcoder/ui/QtTranslation.h"
#include "transcoder/workers/WorkerTranscoder.h"

#include "platform/com/Com.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"

#include <QApplication>
#include <QDir>

#include <unistd.h>

#include <clocale>

namespace {

// How long a later start tries to reach the running instance (which may itself be starting).
constexpr int kLaterStartTimeoutMs = 10000;

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const std::u16string programFolder = PathFolder(GetExecutablePath());
  const QString startFolder = QDir::currentPath();  // file arguments are relative to it
  if (::chdir(WideToNative(programFolder).c_str()) != 0) return 1;

  HANDLE instance = CreateMutexW(nullptr, FALSE, u"ORXTranscoder");
  if (instance && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(instance);
    QCoreApplication later(argc, argv);
    TellRunningInstance(InstanceSocketPath(), PathArguments(later.arguments(), startFolder), kLaterStartTimeoutMs);
    return 0;
  }
  QApplication app(argc, argv);
  InstallQtChineseTranslation(app);
  InstanceServer laterStarts;
  laterStarts.Listen(InstanceSocketPath());
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DebugLogSink debugLog(DataFolder(programFolder));
  {
    // Torn down in reverse: the group and the scheduler (stopping running tasks), the list,
    // the window.
    CTranscoderDlg window;
    TaskList tasks;
    TaskScheduler scheduler(tasks, &window, EngineTranscoderFactory(), ProbeTask);
    window.Attach(tasks, scheduler);
    // Several tasks at once run in workers: orx-transcode of the program folder.
    const std::string worker = WideToUtf8(PathJoin(programFolder, kWorkerExecutableName));
    SchedulerGroup group(tasks, &window, WorkerFactoryForThreads(worker), ProbeTask);
    window.AttachGroup(group);
    window.Initialise();

    // Files given on the command line ("Open with") and by later starts become tasks.
    const QStringList files = PathArguments(app.arguments(), startFolder);
    if (!files.isEmpty()) window.AddPaths(files);
    ServeLaterStarts(laterStarts, window, [&window](const QStringList& paths) { window.AddPaths(paths); });

    window.exec();
  }
  CoUninitialize();
  if (instance) CloseHandle(instance);
  return 0;
}
