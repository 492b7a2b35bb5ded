/*
 * Starts a worker joined to this process by a socket pair, and disposes of one that never got a
 * task. SpawnWorker prepares the child's descriptors, signals and process group before
 * posix_spawn, then keeps one socket end and registers the pid for clean-up. DiscardWorker undoes
 * this: it closes the socket, kills and reaps the process, then releases the slot.
 */
#include "transcoder/workers/WorkerSpawn.h"

#include "transcoder/workers/EmergencyCleanup.h"

#include "platform/kernel/Diagnostics.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

std::optional<SpawnedWorker> SpawnWorker(const WorkerLaunch& launch) {
  int pair[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile, where a stray copy
  // would hold back the end of file. The dup2 copy on standard input does not inherit the flag.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    Diag(DiagSeverity::Error, "worker: socketpair: %s", std::strerror(errno));
    return std::nullopt;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, pair[1], STDIN_FILENO);         // the channel
  posix_spawn_file_actions_adddup2(&files, STDERR_FILENO, STDOUT_FILENO);  // keep the protocol clean
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  // Ignored signals and the signal mask survive exec, so the worker would otherwise start with
  // whatever this process had set.
  for (int sig : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string executable = launch.executable;
  std::vector<char*> argv = {executable.data(), const_cast<char*>("--worker")};
  if (launch.verbose) argv.push_back(const_cast<char*>("-v"));
  argv.push_back(nullptr);
  SpawnedWorker worker;
  const int error = posix_spawn(&worker.pid, executable.c_str(), &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  // While the parent held this end too, a dead worker would never show as a closed socket.
  close(pair[1]);
  if (error != 0) {
    close(pair[0]);
    Diag(DiagSeverity::Error, "worker: cannot start %s: %s", executable.c_str(), std::strerror(error));
    return std::nullopt;
  }
  worker.socket = pair[0];
  worker.cleanupSlot = RegisterForCleanup(worker.pid);
  return worker;
}

void DiscardWorker(SpawnedWorker& worker) {
  if (worker.socket >= 0) close(worker.socket);
  worker.socket = -1;
  // kill with pid 0 would signal this process's own group. Resetting pid below keeps a repeated
  // call from signalling again.
  if (worker.pid > 0) {
    // Killed rather than asked: a worker without a task has nothing to stop or delete,
    // and asking would wait for its libraries to finish loading.
    kill(worker.pid, SIGKILL);
    while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  worker.pid = 0;
  UnregisterCleanup(worker.cleanupSlot);
  worker.cleanupSlot = -1;
}
