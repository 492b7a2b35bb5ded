// Where the hive files live: the directory given to SetRegistryStoreDirectory, or else
// $XDG_CONFIG_HOME/orx-transcoder/registry (when XDG_CONFIG_HOME is an absolute path),
// or else $HOME/.config/orx-transcoder/registry. The default is worked out again on every
// call, so a process that changes XDG_CONFIG_HOME (a test) is followed. Without any home
// directory there is no location (an empty string).
#pragma once

#include <string>

class StoreLocation {
 public:
  // An empty dir returns to the default.
  static void Set(const std::string& dir);
  static std::string Current();

 private:
  static std::string Default();
};
