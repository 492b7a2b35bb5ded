// The main of the Qt Test executables: QTEST_MAIN's application and test run, then the end
// of every thread the run started (ProcessThreads.h): Qt's global thread pool is drained and
// its threads joined (idle pool threads would otherwise expire on their own, maybe while the
// process exits), the application goes (taking the pool with it), and the process must be
// back to the threads it had before the application existed. A thread left running fails
// the executable.
//
//   ORX_QTEST_MAIN(MyTest)                      // instead of QTEST_MAIN(MyTest)
//   return orxtest::RunQtTest(argc, argv, [&] { MyTest t; return QTest::qExec(&t, argc, argv); });
#pragma once

#include <QApplication>
#include <QThreadPool>
#include <QtTest>

#include "tests/support/ProcessThreads.h"

namespace orxtest {

// Makes the application, calls `run` (which answers qExec's status) and checks the threads.
template <class Run>
int RunQtTest(int argc, char** argv, Run run) {
  const int startThreads = BaselineThreadCount();
  int status = 0;
  {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    status = run();
    QThreadPool::globalInstance()->waitForDone();
  }  // the application's end joins and deletes the global pool, with work handed to it meanwhile
  if (!ThreadsBackTo(startThreads, argv[0]) && status == 0) status = 1;
  return status;
}

}  // namespace orxtest

#define ORX_QTEST_MAIN(TestObject)              \
  int main(int argc, char** argv) {             \
    return orxtest::RunQtTest(argc, argv, [&] { \
      TestObject test;                          \
      QTEST_SET_MAIN_SOURCE_PATH                \
      return QTest::qExec(&test, argc, argv);   \
    });                                         \
  }
