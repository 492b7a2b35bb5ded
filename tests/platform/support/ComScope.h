// COM initialised (multithreaded) on the constructing thread for the object's lifetime.
// As a fixture member it outlives the test body's COM objects.
#pragma once

#include "platform/com/Com.h"

class ComScope {
 public:
  ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~ComScope() { CoUninitialize(); }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
};
