// EmergencyCleanup: what a second Ctrl-C or SIGTERM must still do before the process ends.
//
// The first signal stops the running tasks in order (their partial outputs removed). A
// second one, while that stop is still under way, ends the process at once from the signal
// handler: so that no worker and no temporary file outlives it, each running task is
// registered here with its worker's process id and, once the worker has told it, the
// output name its run claimed (OutputClaim.h) with the identity (device, inode) its
// temporary had then. The handler kills and reaps every registered worker (SIGKILL,
// waitpid) and then deletes, for every registered claim, the temporary and the pass files
// (PartialOutput.h) — only while the temporary still is the file the worker created: a
// claim the worker released may already be another process's, and that file is never
// touched. Only async-signal-safe calls are made there; the table is fixed-size and each
// slot and its claim are published with atomic states, so the handler never sees a
// half-written slot.
#pragma once

#include <sys/types.h>

#include <string>

// Room for this many running tasks; --jobs is limited to it.
inline constexpr int kMaxCleanupSlots = 64;

// The files a worker's claim of an output name leaves behind when the worker dies: the
// temporary, as identified when the claim was learnt, and the pass files.
struct ClaimedFiles {
  std::u16string claimed;  // the claimed output name; empty: none known
  dev_t device = 0;        // of the temporary when the claim was learnt
  ino_t inode = 0;

  // Records claimed and the identity of its temporary now; false when that cannot be
  // read (the claim already ended), which leaves this empty.
  bool Learn(const std::u16string& claimedOutput);
  // Deletes the temporary and the pass files when the temporary is still the file
  // learnt. Only after the worker has ended: it might still write them.
  void DeleteLeftovers() const;
};

// Registers a task's worker (pid, or 0 for none); answers the slot, or -1 when the table
// is full (then the handler cannot clean it up).
int RegisterForCleanup(pid_t worker);
// Adds the worker's claim to its slot, once; false when a path is too long for the table.
bool SetCleanupClaim(int slot, const ClaimedFiles& files);
void UnregisterCleanup(int slot);
// Kills and reaps every registered worker, then deletes the files of their claims.
// Async-signal-safe.
void RunEmergencyCleanup();
