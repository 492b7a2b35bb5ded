// The process's open registry keys: HKEY values and what each one stands for.
//
// An HKEY is a number handed out by this table, never a pointer: a closed, forged or
// never-opened value is answered with ERROR_INVALID_HANDLE instead of being
// dereferenced. Handle numbers are not reused. The predefined keys are always open.
#pragma once

#include "platform/registry/RegPath.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

enum class HiveId { ClassesRoot = 0, CurrentUser = 1 };

// What an HKEY stands for: a path in a hive (not the key's data, which lives on disk).
struct OpenKey {
  HiveId hive = HiveId::CurrentUser;
  RegPath path;
  REGSAM access = 0;
};

class KeyHandleTable {
 public:
  static KeyHandleTable& Instance();

  HKEY Add(OpenKey key);
  // Copies the key of handle into *key; false for an unknown handle.
  bool Lookup(HKEY handle, OpenKey* key) const;
  // False for an unknown handle; predefined keys are never removed.
  bool Remove(HKEY handle);

 private:
  static bool Predefined(HKEY handle, OpenKey* key);

  mutable std::mutex mutex_;  // protects keys_ and next_
  std::unordered_map<uintptr_t, OpenKey> keys_;
  // Handle numbers start above 32 bits, far from the predefined keys' values.
  uintptr_t next_ = uintptr_t(1) << 32;
};
