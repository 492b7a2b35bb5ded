/*
 * Keeps a fixed table of running tasks that a signal handler can walk without allocating.
 * Registering claims a slot by moving it from Free to Filling, writes the pid and path, then
 * publishes it as Ready; unregistering returns it to Free. The clean-up acts on Ready slots alone,
 * so a slot still being filled is passed over.
 */
#include "tools/orx-transcode/EmergencyCleanup.h"

#include "transcoder/tasks/PartialOutput.h"

#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

enum SlotState : int { Free, Filling, Ready };

struct Slot {
  std::atomic<int> state{Free};
  pid_t worker = 0;
  char dstPath[PATH_MAX] = {};
};

Slot slots[kMaxCleanupSlots];

// Longest partial-output suffix, for the handler's path buffer.
constexpr size_t kSuffixRoom = 32;

}  // namespace

int RegisterForCleanup(pid_t worker, const std::string& dstPathUtf8) {
  // Name, suffix room and ending zero must fit PATH_MAX: where that is 4096, 4063 bytes is the
  // longest name accepted.
  if (dstPathUtf8.size() + kSuffixRoom >= PATH_MAX) return -1;
  for (int i = 0; i < kMaxCleanupSlots; ++i) {
    // A failed exchange overwrites expected with the state it found, so each slot needs a fresh
    // Free.
    int expected = Free;
    if (!slots[i].state.compare_exchange_strong(expected, Filling)) continue;
    slots[i].worker = worker;
    std::memcpy(slots[i].dstPath, dstPathUtf8.c_str(), dstPathUtf8.size() + 1);
    slots[i].state.store(Ready, std::memory_order_release);
    return i;
  }
  return -1;
}

void UnregisterCleanup(int slot) {
  if (slot >= 0 && slot < kMaxCleanupSlots) slots[slot].state.store(Free, std::memory_order_release);
}

void RunEmergencyCleanup() {
  // Slots without a worker are skipped here, since kill(0) would signal the whole process group;
  // their files still go in the second pass.
  for (Slot& slot : slots)
    if (slot.state.load(std::memory_order_acquire) == Ready && slot.worker > 0) {
      kill(slot.worker, SIGKILL);
      waitpid(slot.worker, nullptr, 0);  // dead before its files go: it cannot write again
    }
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) != Ready) continue;
    char path[PATH_MAX + kSuffixRoom];
    for (const char* suffix : kPartialOutputSuffixes) {
      const size_t length = std::strlen(slot.dstPath);
      std::memcpy(path, slot.dstPath, length);
      std::memcpy(path + length, suffix, std::strlen(suffix) + 1);
      unlink(path);
    }
  }
}
