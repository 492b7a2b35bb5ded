// WorkerSpawn: starting a worker process (orx-transcode --worker) and ending one that was
// never given a task.
//
// The worker runs in a process group of its own, so that a terminal's Ctrl-C reaches only
// the parent, which stops the workers in order. Its standard input is one end of a socket
// pair (the channel, WorkerChannel.h); its standard output goes to standard error, keeping
// the protocol clean. Every started worker is registered for the second-signal clean-up
// (EmergencyCleanup.h) until it has been reaped.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// How workers are started.
struct WorkerLaunch {
  std::string executable;  // orx-transcode of the program folder
  int threads = 1;         // each worker's thread budget
  bool verbose = false;    // workers write diagnostics to standard error too
};

// A started worker. Ownership: whoever holds it owns the socket and must reap the process
// and release the clean-up slot.
struct SpawnedWorker {
  pid_t pid = 0;
  int socket = -1;       // our end of the socket pair
  int cleanupSlot = -1;  // RegisterForCleanup's slot, -1 when the table was full
};

// Starts a worker as launch says (its thread budget travels with the task, not here);
// nullopt, with a diagnostic, when it cannot be started.
std::optional<SpawnedWorker> SpawnWorker(const WorkerLaunch& launch);

// Ends a worker that holds nothing yet (no task, no file): kills and reaps it, closes the
// socket, releases the slot.
void DiscardWorker(SpawnedWorker& worker);
