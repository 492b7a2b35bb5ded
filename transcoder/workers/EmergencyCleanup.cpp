/*
 * Kills registered workers and deletes the files their claims left, from a table a signal handler
 * can read. Normal code fills the table: RegisterForCleanup takes a slot, SetCleanupClaim later
 * adds the paths, and UnregisterCleanup gives the slot back. Path building allocates, so it is
 * done then, and RunEmergencyCleanup only loads atomics and makes system calls. ClaimedFiles does
 * the same deletion for one dead worker outside the handler.
 */
#include "transcoder/workers/EmergencyCleanup.h"

#include "transcoder/tasks/OutputClaim.h"

#include "platform/kernel/WString.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

// A slot goes Free, Filling, Ready and back to Free; the handler acts on Ready slots only.
enum SlotState : int { Free, Filling, Ready };

// A claim's temporary first, then the four pass files (the statistics file and its
// ".mbtree", each also under ".temp").
constexpr int kClaimFiles = 5;

struct Slot {
  std::atomic<int> state{Free};
  pid_t worker = 0;
  std::atomic<bool> claimed{false};  // the fields below are complete
  dev_t device = 0;
  ino_t inode = 0;
  // Fixed arrays, because the handler cannot allocate or convert strings.
  char paths[kClaimFiles][PATH_MAX] = {};
};

Slot slots[kMaxCleanupSlots];

// The claim's files in the order above, as UTF-8.
void ClaimPaths(const std::u16string& claimed, std::string (&paths)[kClaimFiles]) {
  const std::u16string stats = PassStatisticsPath(claimed);
  const std::u16string mbtree = stats + u".mbtree";
  const std::u16string all[kClaimFiles] = {TemporaryOutputPath(claimed), stats, mbtree, stats + u".temp",
                                           mbtree + u".temp"};
  for (int i = 0; i < kClaimFiles; ++i) paths[i] = WideToNative(all[i]);
}

// The temporary at path is the file of (device, inode); async-signal-safe.
bool SameFile(const char* path, dev_t device, ino_t inode) {
  struct stat now;
  // lstat does not follow a symbolic link, so a link put at this path does not pass as the file it
  // points to.
  return lstat(path, &now) == 0 && now.st_dev == device && now.st_ino == inode;
}

}  // namespace

bool ClaimedFiles::Learn(const std::u16string& claimedOutput) {
  struct stat temporary;
  // Nothing is assigned before this test passes, so a failed call leaves the earlier contents as
  // they were.
  if (claimedOutput.empty() || lstat(WideToNative(TemporaryOutputPath(claimedOutput)).c_str(), &temporary) != 0)
    return false;
  claimed = claimedOutput;
  device = temporary.st_dev;
  inode = temporary.st_ino;
  return true;
}

void ClaimedFiles::DeleteLeftovers() const {
  if (claimed.empty()) return;
  std::string paths[kClaimFiles];
  ClaimPaths(claimed, paths);
  // Only the temporary's identity is recorded; it vouches for the four pass files too.
  if (!SameFile(paths[0].c_str(), device, inode)) return;
  // A pass file that does not exist just makes its unlink fail, which is ignored.
  for (const std::string& path : paths) unlink(path.c_str());
}

int RegisterForCleanup(pid_t worker) {
  for (int i = 0; i < kMaxCleanupSlots; ++i) {
    int expected = Free;
    // The exchange lets just one thread take a free slot, even when several register at once.
    if (!slots[i].state.compare_exchange_strong(expected, Filling)) continue;
    slots[i].worker = worker;
    // Clears the claim of the slot's previous user before Ready is stored; otherwise the handler
    // could pair old paths with the new worker.
    slots[i].claimed.store(false, std::memory_order_relaxed);
    slots[i].state.store(Ready, std::memory_order_release);
    return i;
  }
  return -1;
}

bool SetCleanupClaim(int slot, const ClaimedFiles& files) {
  if (slot < 0 || slot >= kMaxCleanupSlots || files.claimed.empty()) return false;
  Slot& s = slots[slot];
  // A published claim is not rewritten, since the handler may be reading it; a later call answers
  // true and changes nothing.
  if (s.claimed.load(std::memory_order_acquire)) return true;
  std::string paths[kClaimFiles];
  ClaimPaths(files.claimed, paths);
  for (const std::string& path : paths)
    if (path.size() >= PATH_MAX) return false;
  // The + 1 copies the terminating zero, which is why a path of PATH_MAX bytes was already refused
  // above.
  for (int i = 0; i < kClaimFiles; ++i) std::memcpy(s.paths[i], paths[i].c_str(), paths[i].size() + 1);
  s.device = files.device;
  s.inode = files.inode;
  // The release store comes last: a handler that sees claimed set also sees the paths and the
  // identity.
  s.claimed.store(true, std::memory_order_release);
  return true;
}

void UnregisterCleanup(int slot) {
  // The old claim stays in the slot, unread while the state is Free, until the next registration
  // clears it.
  if (slot >= 0 && slot < kMaxCleanupSlots) slots[slot].state.store(Free, std::memory_order_release);
}

void RunEmergencyCleanup() {
  // Pid 0 marks a slot without a worker and must be skipped: kill with 0 would signal this
  // process's whole group.
  for (Slot& slot : slots)
    if (slot.state.load(std::memory_order_acquire) == Ready && slot.worker > 0) {
      kill(slot.worker, SIGKILL);
      waitpid(slot.worker, nullptr, 0);  // dead before its files go: it cannot write again
    }
  // A second pass, so every registered worker is dead before the first file is deleted. Slots
  // without a worker take part as well.
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != Ready || !slot.claimed.load(std::memory_order_acquire)) continue;
    if (!SameFile(slot.paths[0], slot.device, slot.inode)) continue;
    for (const char* path : slot.paths) unlink(path);
  }
}
