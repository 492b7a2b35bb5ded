#include "platform/registry/StoreLocation.h"

#include "platform/registry/Registry.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::mutex g_mutex;         // protects g_explicitDir
std::string g_explicitDir;  // empty: the default location

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  // No HOME (a service, a stripped environment): the account's home directory.
  std::vector<char> buffer(16 * 1024);  // ample for one passwd entry
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

void StoreLocation::Set(const std::string& dir) {
  std::string trimmed = dir;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_explicitDir = trimmed;
}

std::string StoreLocation::Current() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_explicitDir.empty()) return g_explicitDir;
  }
  return Default();
}

std::string StoreLocation::Default() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const std::string home = HomeDirectory();
    if (home.empty()) return {};  // no location: every change fails, reads find nothing
    base = home + "/.config";
  }
  return base + "/orx-transcoder/registry";
}

void SetRegistryStoreDirectory(const std::string& utf8Dir) { StoreLocation::Set(utf8Dir); }

std::string GetRegistryStoreDirectory() { return StoreLocation::Current(); }
