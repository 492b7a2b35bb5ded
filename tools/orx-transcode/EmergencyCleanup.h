// EmergencyCleanup: what a second Ctrl-C or SIGTERM must still do before the process ends.
//
// The first signal stops the running tasks in order (their partial outputs removed). A
// second one, while that stop is still under way, ends the process at once from the signal
// handler: so that no worker and no temporary file outlives it, each running task is
// registered here with its worker's process id and its planned output name, and the
// handler kills and reaps every registered worker (SIGKILL, waitpid) and then deletes the
// partial output files of every registered task. Only async-signal-safe calls are made
// there; the table is fixed-size and each slot is published with an atomic state, so the
// handler never sees a half-written slot.
#pragma once

#include <sys/types.h>

#include <string>

// Room for this many running tasks; --jobs is limited to it.
inline constexpr int kMaxCleanupSlots = 64;

// Registers a task's worker (pid, or 0 for none) and output name; answers the slot, or -1
// when the table is full or the name too long (then the handler cannot clean it up).
int RegisterForCleanup(pid_t worker, const std::string& dstPathUtf8);
void UnregisterCleanup(int slot);
// Kills and reaps every registered worker, then deletes their partial outputs.
// Async-signal-safe.
void RunEmergencyCleanup();
