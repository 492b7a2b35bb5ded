// A second process for the single-instance lock tests.
//   kernel_lock_helper NAME probe  -> exit 0 when it created the lock, 1 when it existed
//   kernel_lock_helper NAME hold   -> prints "locked" or "exists", then keeps its handle
//                                     until its stdin closes (or 20 s pass)
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/kernel/Sync.h"
#include "platform/kernel/WString.h"

int main(int argc, char** argv) {
  if (argc != 3) return 3;
  alarm(20);  // never outlive a test that forgot it
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Utf8ToWide(argv[1]).c_str());
  if (!mutex) return 4;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (std::strcmp(argv[2], "hold") == 0) {
    std::printf("%s\n", existed ? "exists" : "locked");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
  }
  CloseHandle(mutex);
  return existed ? 1 : 0;
}
