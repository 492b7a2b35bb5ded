// Releases fontconfig's process-wide configuration once every test of a test program has
// run, so that the leak checker of sanitizer runs sees nothing left behind. Each test program
// that draws text includes this header once (every filter must be gone by then).
#pragma once

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace overlaytest {

class FontconfigCleanup : public ::testing::Environment {
 public:
  void TearDown() override { FcFini(); }
};

inline ::testing::Environment* const kFontconfigCleanup = ::testing::AddGlobalTestEnvironment(new FontconfigCleanup);

}  // namespace overlaytest
