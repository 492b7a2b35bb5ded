// SpareWorkers with stand-in worker programs (shell scripts), so that what is checked is the
// pool's bookkeeping of real processes: how many wait, that a dead one is never handed out,
// and that none outlives the pool.
#include "transcoder/workers/SpareWorkers.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

namespace {

bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// Waits up to 10 s for a child of this process to exit, leaving it to be reaped.
bool ChildHasExited() {
  for (int i = 0; i < 1000; ++i) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) return true;
    usleep(10 * 1000);
  }
  return false;
}

class SpareWorkersTest : public ::testing::Test {
 protected:
  // A stand-in worker that runs the shell body given.
  std::string Script(const std::string& name, const std::string& body) {
    const std::filesystem::path path = folder_.Path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path.string();
  }

  TempFolder folder_;
};

// Spares start up to the jobs, are topped up while tasks are left without one, and the ones
// never taken are killed and reaped with the pool.
TEST_F(SpareWorkersTest, WaitingFollowsTheTasksLeftAndNoneOutlivesThePool) {
  const std::string waits = Script("waits", "exec sleep 60");
  std::vector<SpawnedWorker> taken;
  {
    SpareWorkers spares(WorkerLaunch{waits});
    EXPECT_EQ(0, spares.Waiting()) << "nothing starts before the run says what it has";
    EXPECT_FALSE(spares.Take());
    spares.Expect(3, 2);
    // Waiting after each take: the replacement for the third task, then nothing more.
    for (const int waiting : {2, 1, 0}) {
      EXPECT_EQ(waiting == 0 ? 1 : 2, spares.Waiting());
      std::optional<SpawnedWorker> worker = spares.Take();
      ASSERT_TRUE(worker);
      EXPECT_TRUE(Alive(worker->pid));
      EXPECT_GE(worker->socket, 0);
      taken.push_back(*worker);
      EXPECT_EQ(waiting, spares.Waiting());
    }
    EXPECT_FALSE(spares.Take()) << "more takes than tasks expected";
    spares.Expect(2, 2);
    for (int i = 0; i < 2; ++i) taken.push_back(*spares.Take());
    spares.Expect(1, 4);
    EXPECT_EQ(1, spares.Waiting());
  }
  // The pool's own spare is gone with it; taken workers are their takers'.
  for (SpawnedWorker& worker : taken) {
    EXPECT_TRUE(Alive(worker.pid));
    DiscardWorker(worker);
  }
  errno = 0;
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG)) << "a worker left running or unreaped";
  EXPECT_EQ(ECHILD, errno);
}

// A spare that died while it waited is reaped and passed over; when none can be handed
// out, Take answers nothing and the transcoder starts its own.
TEST_F(SpareWorkersTest, ADeadSpareIsNeverHandedOut) {
  SpareWorkers spares(WorkerLaunch{Script("dies", "exit 3")});
  spares.Expect(1, 1);
  ASSERT_EQ(1, spares.Waiting());
  ASSERT_TRUE(ChildHasExited()) << "the stand-in worker did not exit";
  EXPECT_FALSE(spares.Take());
  errno = 0;
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG)) << "the dead spare was not reaped";
  EXPECT_EQ(ECHILD, errno);
}

// A program that cannot be started gives no spare and no process.
TEST_F(SpareWorkersTest, AnExecutableThatCannotStartGivesNothing) {
  SpareWorkers spares(WorkerLaunch{(folder_.Path() / "missing").string()});
  spares.Expect(2, 2);
  EXPECT_EQ(0, spares.Waiting());
  EXPECT_FALSE(spares.Take());
}

}  // namespace
