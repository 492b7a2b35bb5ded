// RegisteredComponents: what a test of whole graphs needs before it builds one — a registry
// store of its own (a temporary folder) holding the registrations of every component file
// in build/bin, COM on the calling thread, and default settings. Made once per test suite;
// the destructor undoes it in reverse.
#pragma once

#include "tests/support/TempFolder.h"

#include "platform/com/Com.h"
#include "platform/kernel/WString.h"
#include "platform/registry/Registry.h"
#include "transcoder/engine/FilterCatalogue.h"
#include "transcoder/settings/SettingsStore.h"

#include <vector>

class RegisteredComponents {
 public:
  RegisteredComponents() {
    SetRegistryStoreDirectory(registry_.Utf8());
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::vector<RegistrationEntry> results;
    registered_ = !RegisterComponents(results, Utf8ToWide(ORX_BIN_DIR));
    Settings() = SettingsStore();
  }
  ~RegisteredComponents() {
    CoUninitialize();
    SetRegistryStoreDirectory("");
  }
  RegisteredComponents(const RegisteredComponents&) = delete;
  RegisteredComponents& operator=(const RegisteredComponents&) = delete;

  // False when no component file of build/bin registered.
  bool Registered() const { return registered_; }

 private:
  TempFolder registry_;
  bool registered_ = false;
};
