// Transcoder: the window program. One instance per user; the program folder (list file,
// logs, components) is the folder of this executable, made the current directory first so
// that a start from anywhere else never reads or deletes foreign files.
#include "transcoder/tasks/DebugLogSink.h"
#include "transcoder/tasks/EngineTranscoder.h"
#include "transcoder/tasks/SourceProbe.h"
#include "transcoder/ui/CTranscoderDlg.h"

#include "platform/com/Com.h"
#include "platform/kernel/Path.h"
#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"

#include <QApplication>

#include <unistd.h>

#include <clocale>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const std::u16string programFolder = PathFolder(GetExecutablePath());
  if (::chdir(WideToNative(programFolder).c_str()) != 0) return 1;

  HANDLE instance = CreateMutexW(nullptr, FALSE, u"ORXTranscoder");
  if (instance && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(instance);
    return 0;
  }
  QApplication app(argc, argv);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DebugLogSink debugLog(programFolder);
  {
    // Torn down in reverse: the scheduler (stopping a running task), the list, the window.
    CTranscoderDlg window;
    TaskList tasks;
    TaskScheduler scheduler(tasks, &window, EngineTranscoderFactory(), ProbeTask);
    window.Attach(tasks, scheduler);
    window.Initialise();
    window.exec();
  }
  CoUninitialize();
  if (instance) CloseHandle(instance);
  return 0;
}
