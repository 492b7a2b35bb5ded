/*
 * Maps handle numbers to open keys for the whole process under one mutex. Lookup and Remove ask
 * Predefined first, so the two root handles need neither an entry nor the lock.
 */
#include "platform/registry/KeyHandleTable.h"

// next_ starts at 1 << 32, which a 32-bit uintptr_t cannot hold.
static_assert(sizeof(uintptr_t) == 8, "handle numbers need 64-bit pointers");

KeyHandleTable& KeyHandleTable::Instance() {
  static KeyHandleTable table;
  return table;
}

HKEY KeyHandleTable::Add(OpenKey key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uintptr_t number = next_;
  // Numbers run 0x100000000, 0x100000004 and so on, whatever has been removed.
  next_ += 4;
  keys_.emplace(number, std::move(key));
  return reinterpret_cast<HKEY>(number);
}

bool KeyHandleTable::Lookup(HKEY handle, OpenKey* key) const {
  if (Predefined(handle, key)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == keys_.end()) return false;
  *key = it->second;
  return true;
}

bool KeyHandleTable::Remove(HKEY handle) {
  OpenKey unused;
  // Removing a predefined key reports success and erases nothing.
  if (Predefined(handle, &unused)) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
}

bool KeyHandleTable::Predefined(HKEY handle, OpenKey* key) {
  if (handle == HKEY_CLASSES_ROOT) {
    *key = OpenKey{HiveId::ClassesRoot, {}, KEY_ALL_ACCESS};
    return true;
  }
  if (handle == HKEY_CURRENT_USER) {
    *key = OpenKey{HiveId::CurrentUser, {}, KEY_ALL_ACCESS};
    return true;
  }
  return false;
}
