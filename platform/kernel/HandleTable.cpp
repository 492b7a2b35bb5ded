/*
 * Maps handle numbers to shared objects behind one mutex, which the three functions hold for the
 * map access alone. Insert moves the caller's reference into the map, Lookup copies one out and
 * Remove moves it out again, so a caller can go on using an object whose entry is gone.
 */
#include "platform/kernel/HandleTable.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Table {
  std::mutex lock;  // guards everything below; never held while calling into an object
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Starts at 4, so null is never issued; the next handles are 8, 12 and so on.
  uintptr_t next = 4;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: handles may be closed during exit
  return *table;
}

}  // namespace

namespace HandleTable {

HANDLE Insert(std::shared_ptr<KernelObject> object) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  const uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> Lookup(HANDLE handle) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> Remove(HANDLE handle) {
  // Returned after the guard's block ends, so a destructor triggered by dropping the last
  // reference runs with the table unlocked.
  std::shared_ptr<KernelObject> object;
  Table& table = TheTable();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) return nullptr;
    object = std::move(it->second);
    table.objects.erase(it);
  }
  return object;
}

}  // namespace HandleTable
