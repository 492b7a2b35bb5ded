// A registry store in a fresh temporary directory for the duration of a test, so that
// registration tests never touch the user's store and start from an empty one.
#pragma once

#include <string>

#include "platform/registry/Registry.h"
#include "tests/support/TempFolder.h"

class TempRegistryStore {
 public:
  TempRegistryStore() { SetRegistryStoreDirectory(folder_.Utf8()); }

  std::string Dir() const { return folder_.Utf8(); }

 private:
  TempFolder folder_;
};
